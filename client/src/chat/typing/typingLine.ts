function firstWord(name: string): string {
  return name.trim().split(/\s+/)[0] || "Someone";
}

/** The conversation header's line for these typists' names, or null when nobody types. */
export function typingLine(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  const first = firstWord(names[0]);
  if (names.length === 1) return `${first} is typing…`;
  if (names.length === 2) return `${first} and ${firstWord(names[1])} are typing…`;
  return `${first} and ${names.length - 1} others are typing…`;
}
