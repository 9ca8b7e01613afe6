import { openExternal } from "../../desktop/bridge";

/**
 * Web addresses outside the page's own origin, as a link's href gives them. The origins are
 * compared whole, so "http://localhost:5173.example.net" is not taken for "http://localhost:5173".
 */
export function isExternalHref(href: string, origin: string): boolean {
  if (!/^https?:\/\//i.test(href)) return false;
  try {
    return new URL(href).origin !== origin;
  } catch {
    // Unreadable: the host's opener refuses it, and the web view must not try either.
    return true;
  }
}

const takenOver = new WeakSet<Event>();

/** Whether the page already sent this click's address to the browser (components that open links themselves check it). */
export function wasTakenOver(event: Event): boolean {
  return takenOver.has(event);
}

/** Links to the web open in the member's browser; the web view never leaves the app. */
export function interceptExternalLinks(doc: Document = document, open = openExternal): () => void {
  function onClick(e: MouseEvent) {
    const target = e.target instanceof Element ? e.target.closest("[href]") : null;
    const href = target?.getAttribute("href");
    if (!href || !isExternalHref(href, doc.location.origin)) return;
    e.preventDefault();
    takenOver.add(e);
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
