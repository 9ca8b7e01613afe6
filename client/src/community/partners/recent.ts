// The partners opened last on this computer, newest first, for the palette.
import { localKeys } from "../../foundation/session/keys";
import type { TextStorage } from "../../foundation/session/storage";

export interface RecentPartner {
  id: number;
  company_name: string;
  location: string | null;
  company_logo_full: string | null;
}

export const recentPartnerLimit = 5;

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

/** Entries that are not objects with a numeric id and a text name are skipped; at most five are kept. */
export function readRecentPartners(storage: Pick<TextStorage, "read">): RecentPartner[] {
  let stored: unknown;
  try {
    stored = JSON.parse(storage.read(localKeys.partnersRecent) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  const recent: RecentPartner[] = [];
  for (const entry of stored) {
    if (recent.length === recentPartnerLimit) break;
    if (typeof entry !== "object" || entry === null) continue;
    const { id, company_name, location, company_logo_full } = entry as Record<string, unknown>;
    if (typeof id !== "number" || !Number.isFinite(id) || typeof company_name !== "string") continue;
    recent.push({
      id,
      company_name,
      location: textOrNull(location),
      company_logo_full: textOrNull(company_logo_full),
    });
  }
  return recent;
}
