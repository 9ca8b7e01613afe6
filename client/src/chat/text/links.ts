// Web addresses in members' plain text. The pattern, as a regular expression:
//   (?:https?:\/\/)?(?:www\.)?(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,}(?:\/[^?\s<]*)?(?:\?[^\s<]*)?
// Run as a regular expression it backtracks quadratically over long dotted runs ("1.1.1.…"), which
// any member can post, so the same leftmost, greedy matches are found here in one pass.

export interface WebAddressMatch {
  start: number;
  end: number;
  /** The address as typed. */
  text: string;
  /** Where the link leads: the text itself with an http or https scheme, else https:// and the text. */
  target: string;
}

export type LinkRun = { kind: "text"; text: string } | { kind: "link"; text: string; target: string };

const path = /\/[^?\s<]*/y;
const query = /\?[^\s<]*/y;

function isLabelChar(code: number): boolean {
  return (
    (code >= 0x61 && code <= 0x7a) ||
    (code >= 0x41 && code <= 0x5a) ||
    (code >= 0x30 && code <= 0x39) ||
    code === 0x2d
  );
}

function isLetter(code: number): boolean {
  return (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a);
}

export function linkTarget(text: string): string {
  return text.startsWith("http://") || text.startsWith("https://") ? text : `https://${text}`;
}

// Every address has a label character, a full stop and two letters in a row; most chat has none.
const mayHoldAddress = /[A-Za-z0-9-]\.[A-Za-z]{2}/;

/** Every non-overlapping web address in the text, left to right. */
export function findWebAddresses(text: string): WebAddressMatch[] {
  if (!mayHoldAddress.test(text)) return [];
  const n = text.length;
  // Runs of label characters; run k and k + 1 are chained when exactly one full stop parts them.
  const starts: number[] = [];
  const ends: number[] = [];
  const runAt = new Int32Array(n).fill(-1);
  for (let i = 0; i < n; ) {
    if (!isLabelChar(text.charCodeAt(i))) {
      i++;
      continue;
    }
    const k = starts.length;
    starts.push(i);
    while (i < n && isLabelChar(text.charCodeAt(i))) runAt[i++] = k;
    ends.push(i);
  }
  // final[k]: the last run chained after k that opens with two letters (the greedy final label).
  const final = new Int32Array(starts.length).fill(-1);
  for (let k = starts.length - 2; k >= 0; k--) {
    const end = ends[k] as number;
    if (text.charCodeAt(end) !== 0x2e || starts[k + 1] !== end + 1) continue;
    const next = starts[k + 1] as number;
    const opensWithTwoLetters = isLetter(text.charCodeAt(next)) && isLetter(text.charCodeAt(next + 1));
    final[k] = final[k + 1] !== -1 ? (final[k + 1] as number) : opensWithTwoLetters ? k + 1 : -1;
  }

  const matches: WebAddressMatch[] = [];
  for (let p = 0; p < n; ) {
    let last = -1;
    const scheme = text.startsWith("https://", p) ? 8 : text.startsWith("http://", p) ? 7 : 0;
    const afterScheme = runAt[p + scheme] ?? -1;
    if (scheme > 0 && afterScheme !== -1 && starts[afterScheme] === p + scheme)
      last = final[afterScheme] as number;
    if (last === -1 && runAt[p] !== -1) last = final[runAt[p] as number] as number;
    if (last === -1) {
      p++;
      continue;
    }
    let end = starts[last] as number;
    while (end < n && isLetter(text.charCodeAt(end))) end++;
    path.lastIndex = end;
    if (path.test(text)) end = path.lastIndex;
    query.lastIndex = end;
    if (query.test(text)) end = query.lastIndex;
    const typed = text.slice(p, end);
    matches.push({ start: p, end, text: typed, target: linkTarget(typed) });
    p = end;
  }
  return matches;
}

/** The text as plain runs and link runs, in order; together they spell the text exactly. */
export function splitWebAddresses(text: string): LinkRun[] {
  const runs: LinkRun[] = [];
  let at = 0;
  for (const m of findWebAddresses(text)) {
    if (m.start > at) runs.push({ kind: "text", text: text.slice(at, m.start) });
    runs.push({ kind: "link", text: m.text, target: m.target });
    at = m.end;
  }
  if (at < text.length) runs.push({ kind: "text", text: text.slice(at) });
  return runs;
}
