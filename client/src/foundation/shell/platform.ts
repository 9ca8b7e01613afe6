/** macOS is recognised by a platform text containing "Mac". */
export function detectMac(platform: string | undefined = globalThis.navigator?.platform): boolean {
  return /mac/i.test(platform ?? "");
}

export const isMac: boolean = detectMac();

/** The modifier as key caps show it: "⌘" on macOS, "Ctrl" elsewhere. */
export function modKey(mac: boolean = isMac): string {
  return mac ? "⌘" : "Ctrl";
}

/** The modifier in a tooltip, joined to its key: "⌘1" or "Ctrl+1". */
export function withMod(key: string, mac: boolean = isMac): string {
  return mac ? `⌘${key}` : `Ctrl+${key}`;
}
