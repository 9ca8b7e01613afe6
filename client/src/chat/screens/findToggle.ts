// The header's magnifier drives the conversation's own find bar through what any member can do
// with it: the app-wide find request opens it and Escape in its field closes it. Whether it is
// open is read from the pane, so the button can never disagree with what is on screen.
import { type RefObject, useEffect, useState } from "react";

const findField = 'input[aria-label="Search messages"]';

export function useFindBarOpen(pane: RefObject<HTMLElement | null>): boolean {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const root = pane.current;
    if (!root) return;
    const check = () => setOpen(root.querySelector(findField) !== null);
    check();
    const observer = new MutationObserver(check);
    observer.observe(root, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [pane]);
  return open;
}

export function toggleFindBar(pane: HTMLElement | null): void {
  const field = pane?.querySelector<HTMLInputElement>(findField);
  if (field) {
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    return;
  }
  window.dispatchEvent(new Event("qm:find", { cancelable: true }));
}
