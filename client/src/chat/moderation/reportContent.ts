// Reporting a post, a comment, a chat message or a member to the community's moderators.
import { api } from "../../foundation/api/request";

export type ReportReason =
  | "spam"
  | "harassment"
  | "hate_speech"
  | "violence"
  | "sexual_content"
  | "misinformation"
  | "copyright"
  | "other";

export const reportReasons: readonly { code: ReportReason; label: string }[] = [
  { code: "spam", label: "Spam" },
  { code: "harassment", label: "Harassment or bullying" },
  { code: "hate_speech", label: "Hate speech" },
  { code: "violence", label: "Violence or threats" },
  { code: "sexual_content", label: "Sexual content" },
  { code: "misinformation", label: "Misinformation" },
  { code: "copyright", label: "Copyright" },
  { code: "other", label: "Other" },
];

export type ReportContentType = "post" | "post_comment" | "chat_message" | "user";

/** What is reported; `label` names it in the dialog's title. */
export interface ReportTarget {
  content_type: ReportContentType;
  content_id: number;
  label: string | null;
}

export interface Report {
  content_type: ReportContentType;
  content_id: number;
  reason: ReportReason;
  /** Trimmed; left out when empty. */
  description?: string;
}

export async function reportContent(report: Report): Promise<void> {
  await api.post("api/moderation/reports", report);
}

/** The request body for a target, a reason and what the member typed. */
export function reportOf(target: ReportTarget, reason: ReportReason, text: string): Report {
  const description = text.trim();
  return {
    content_type: target.content_type,
    content_id: target.content_id,
    reason,
    ...(description ? { description } : {}),
  };
}

/** A reason is chosen, and "Other" says what is wrong. */
export function canSubmitReport(reason: ReportReason | null, text: string): boolean {
  return reason !== null && (reason !== "other" || text.trim() !== "");
}
