import type { SidebarStatus } from "../../foundation/shell/parts";
import type { OutboxEntry } from "./entries";

const messages = (n: number) => `${n} ${n === 1 ? "message" : "messages"}`;

/** The Chat item's dot and the words for it: a failed message outweighs any still going. */
export function outboxStatus(entries: readonly OutboxEntry[]): SidebarStatus | null {
  const failed = entries.filter((e) => e.status === "error").length;
  if (failed > 0) return { tone: "alert", suffix: ` — ${messages(failed)} not sent` };
  const sending = entries.length;
  if (sending > 0) return { tone: "busy", suffix: ` — Sending ${messages(sending)}` };
  return null;
}
