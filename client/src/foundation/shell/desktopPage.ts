import { openExternal } from "../../desktop/bridge";

/** Web addresses outside the page's own origin, as a link's href gives them. */
export function isExternalHref(href: string, origin: string): boolean {
  const lower = href.toLowerCase();
  if (!lower.startsWith("http://") && !lower.startsWith("https://")) return false;
  return !lower.startsWith(origin.toLowerCase());
}

/** Links to the web open in the member's browser; the web view never leaves the app. */
export function interceptExternalLinks(doc: Document = document, open = openExternal): () => void {
  function onClick(e: MouseEvent) {
    const anchor = e.target instanceof Element ? e.target.closest("a") : null;
    const href = anchor?.getAttribute("href");
    if (!href || !isExternalHref(href, doc.location.origin)) return;
    e.preventDefault();
    void open(href).catch(() => {});
  }
  doc.addEventListener("click", onClick, true);
  return () => doc.removeEventListener("click", onClick, true);
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest("input, textarea, [contenteditable=''], [contenteditable='true']") !== null;
}

/** No web-view menu ("Reload", "Inspect") except where text is edited or selected. */
export function suppressContextMenu(doc: Document = document): () => void {
  function onMenu(e: MouseEvent) {
    if (isEditable(e.target)) return;
    if ((doc.getSelection()?.toString() ?? "") !== "") return;
    e.preventDefault();
  }
  doc.addEventListener("contextmenu", onMenu);
  return () => doc.removeEventListener("contextmenu", onMenu);
}
