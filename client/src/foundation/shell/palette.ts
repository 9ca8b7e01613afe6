// The rows of the command palette ("Jump to"), rebuilt from the query on every keystroke.

export interface PaletteGroup {
  id: number;
  name: string;
  description?: string | null;
  unread_count: number;
}

export interface PaletteRow {
  key: string;
  section: "Conversations" | "Partners" | "Recent partners" | "Go to";
  label: string;
  hint: string | null;
  unread?: number;
  /** Where opening the row goes. */
  href: string;
}

export const goToPages: { label: string; hint: string | null; href: string }[] = [
  { label: "Home", hint: null, href: "/home" },
  { label: "Chat", hint: null, href: "/chat" },
  { label: "Partners", hint: null, href: "/partners" },
  { label: "Saved posts", hint: null, href: "/saved" },
  { label: "Notifications", hint: null, href: "/notifications" },
  { label: "Settings", hint: null, href: "/settings" },
  { label: "Display settings", hint: "Dark mode, text size", href: "/settings/display" },
  { label: "Blocked members", hint: null, href: "/settings/blocked" },
  { label: "Crest Pass", hint: "Perks and membership", href: "/settings/crest-pass" },
  { label: "Alert settings", hint: "Pause, previews", href: "/settings/notifications" },
];

function matches(q: string, fields: (string | null | undefined)[]): boolean {
  return q === "" || fields.some((f) => f?.toLowerCase().includes(q));
}

export function paletteRows(query: string, groups: readonly PaletteGroup[]): PaletteRow[] {
  const q = query.trim().toLowerCase();
  const conversations = groups
    .map((g, index) => ({ g, index }))
    .filter(({ g }) => matches(q, [g.name, g.description]))
    .sort((a, b) => Number(b.g.unread_count > 0) - Number(a.g.unread_count > 0) || a.index - b.index)
    .slice(0, 8)
    .map<PaletteRow>(({ g }) => ({
      key: `group-${g.id}`,
      section: "Conversations",
      label: g.name,
      hint: g.description ?? null,
      unread: g.unread_count,
      href: `/chat/${g.id}`,
    }));
  const pages = goToPages
    .filter((p) => matches(q, [p.label, p.hint]))
    .map<PaletteRow>((p) => ({ key: `page-${p.href}`, section: "Go to", ...p }));
  return [...conversations, ...pages];
}

/** The selection after the list changed length: kept, or the last row when it fell off. */
export function clampSelection(selected: number, length: number): number {
  if (length === 0) return 0;
  return Math.min(Math.max(selected, 0), length - 1);
}
