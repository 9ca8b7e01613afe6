import { invoke, isDesktop } from "../../desktop/bridge";

export type FindResult = "found" | "none" | "unavailable";

type WindowFind = (
  text: string,
  caseSensitive: boolean,
  backwards: boolean,
  wrapAround: boolean,
  wholeWord: boolean,
  searchInFrames: boolean,
  showDialog: boolean,
) => boolean;

/** Finds the text in the page, ignoring case and wrapping, from the current selection. */
export async function findInPage(text: string, forward: boolean): Promise<FindResult> {
  if (isDesktop) {
    try {
      const answer = await invoke("plugin:webview|find", { text, forward, caseSensitive: false });
      return answer && typeof answer.matches === "number" && answer.matches > 0 ? "found" : "none";
    } catch {
      return "unavailable";
    }
  }
  const find = (globalThis as { find?: WindowFind }).find;
  if (typeof find !== "function") return "unavailable";
  try {
    return find.call(globalThis, text, false, !forward, true, false, false, false) ? "found" : "none";
  } catch {
    return "unavailable";
  }
}

export function finishFind(): void {
  if (isDesktop) invoke("plugin:webview|find_finish", {}).catch(() => {});
  globalThis.getSelection?.()?.removeAllRanges();
}
