// Which global shortcut a key press is. Kept apart from the listeners so every rule can be
// checked with plain records.

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type LayerAction = "find" | "palette" | "shortcuts";

/** The keyboard layer: command or control (either, on every system) with f, k, / or Shift+?. */
export function layerAction(e: KeyPress, signedIn: boolean): LayerAction | null {
  if (!(e.metaKey || e.ctrlKey)) return null;
  const key = e.key.toLowerCase();
  if (key === "f") return "find";
  if (key === "k") return signedIn ? "palette" : null;
  if (key === "/" || (key === "?" && e.shiftKey)) return "shortcuts";
  return null;
}

/** Settings: the system's modifier with ",", beside the sidebar's own keys. */
export const settingsSection = { key: ",", to: "/settings" } as const;

/** Where each section key leads: the sidebar entries' keys, then Settings. */
export function sectionTargets(entries: readonly { key: string; to: string }[]): ReadonlyMap<string, string> {
  const targets = new Map<string, string>();
  for (const { key, to } of [...entries, settingsSection]) if (!targets.has(key)) targets.set(key, to);
  return targets;
}

/** Section shortcuts of the frame: the system's modifier with a section's key. */
export function sectionTarget(
  e: KeyPress,
  mac: boolean,
  targets: ReadonlyMap<string, string>,
): string | null {
  const mod = mac ? e.metaKey : e.ctrlKey;
  if (!mod || e.altKey || e.shiftKey) return null;
  return targets.get(e.key) ?? null;
}

/** Back and forward: ⌘[ and ⌘] on macOS, Alt+arrows elsewhere (not while typing). */
export function historyKey(e: KeyPress, mac: boolean, typing: boolean): "back" | "forward" | null {
  if (mac) {
    if (!e.metaKey || e.shiftKey) return null;
    if (e.key === "[") return "back";
    if (e.key === "]") return "forward";
    return null;
  }
  if (!e.altKey || e.ctrlKey || e.metaKey || typing) return null;
  if (e.key === "ArrowLeft") return "back";
  if (e.key === "ArrowRight") return "forward";
  return null;
}

/** Text inputs, text areas and editable content. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(
      target.type,
    );
  }
  return false;
}
