// The command palette ("Jump to"): rows from every source, rebuilt on every keystroke.
import type { PaletteRow, PaletteSource } from "./parts";

/** Whether any field contains the typed text, ignoring case and surrounding spaces. */
export function matchesQuery(query: string, fields: readonly (string | null | undefined)[]): boolean {
  const q = query.trim().toLowerCase();
  return q === "" || fields.some((f) => f?.toLowerCase().includes(q));
}

/** A page the palette can jump to. */
export interface PageLink {
  label: string;
  hint: string | null;
  href: string;
}

/** The "Go to" rows: the pages whose label or hint match. */
export function pageRows(query: string, pages: readonly PageLink[]): PaletteRow[] {
  return pages
    .filter((p) => matchesQuery(query, [p.label, p.hint]))
    .map((p) => ({ key: `page-${p.href}`, section: "Go to", ...p }));
}

export function pageSource(pages: readonly PageLink[]): PaletteSource {
  return {
    name: "pages",
    useRows: (query) => pageRows(query, pages),
  };
}

/** Every source's rows, in the sources' order. */
export function usePaletteRows(sources: readonly PaletteSource[], query: string): PaletteRow[] {
  // biome-ignore lint/correctness/useHookAtTopLevel: the list is fixed once loaded, so the hooks run in the same order on every render.
  return sources.flatMap((source) => source.useRows(query));
}

/** The selection after the list changed length: kept, or the last row when it fell off. */
export function clampSelection(selected: number, length: number): number {
  if (length === 0) return 0;
  return Math.min(Math.max(selected, 0), length - 1);
}

/** The foundation's own pages: the inbox and settings. */
export const foundationPageLinks: readonly PageLink[] = [
  { label: "Notifications", hint: null, href: "/notifications" },
  { label: "Settings", hint: null, href: "/settings" },
  { label: "Display settings", hint: "Dark mode, text size", href: "/settings/display" },
  { label: "Blocked members", hint: null, href: "/settings/blocked" },
  { label: "Crest Pass", hint: "Perks and membership", href: "/settings/crest-pass" },
  { label: "Alert settings", hint: "Pause, previews", href: "/settings/notifications" },
];
