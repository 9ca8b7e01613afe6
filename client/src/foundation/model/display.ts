// Times, initials and counts as the member reads them, in the system's locale and time zone.

export function parseTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

const dayMonth: Intl.DateTimeFormatOptions = { day: "numeric", month: "short" };

/** "now", "5m", "3h", "Yesterday", "4d", then the date. */
export function relativeTime(text: string | null | undefined, now: Date = new Date()): string {
  const then = parseTime(text);
  if (!then) return "";
  const m = Math.floor((now.getTime() - then.getTime()) / 60_000);
  if (m < 1) return "now";
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h`;
  const d = Math.floor(h / 24);
  if (d === 1) return "Yesterday";
  if (d < 7) return `${d}d`;
  const options =
    then.getFullYear() === now.getFullYear() ? dayMonth : { ...dayMonth, year: "2-digit" as const };
  return then.toLocaleDateString(undefined, options);
}

export function dateTime(text: string | null | undefined): string {
  const t = parseTime(text);
  if (!t) return "";
  return t.toLocaleString(undefined, {
    day: "numeric",
    month: "short",
    year: "numeric",
    hour: "numeric",
    minute: "2-digit",
  });
}

export function timeOfDay(text: string | null | undefined): string {
  const t = parseTime(text);
  return t ? t.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }) : "";
}

export function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** Up to two upper-cased first letters; "?" for no name. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  const letters = words
    .slice(0, 2)
    .map((w) => Array.from(w)[0].toUpperCase())
    .join("");
  return letters || "?";
}

/** "1 comment", "3 comments". */
export function countLabel(n: number, noun: string, plural = `${noun}s`): string {
  return `${n} ${n === 1 ? noun : plural}`;
}
