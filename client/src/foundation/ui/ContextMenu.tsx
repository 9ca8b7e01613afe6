import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

export interface MenuItem {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  destructive?: boolean;
  /** Draws a line above the item. */
  separator?: boolean;
  /** Makes the item a radio item, checked when true. */
  checked?: boolean;
}

export interface Point {
  x: number;
  y: number;
}

export const menuMinWidth = 176;
const margin = 8;

/** Moves a menu of the given size so it stays `margin` pixels inside the viewport on every side. */
export function placeMenu(
  anchor: Point,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): Point {
  const clamp = (v: number, extent: number, room: number) =>
    Math.max(margin, Math.min(v, room - extent - margin));
  return { x: clamp(anchor.x, size.width, viewport.width), y: clamp(anchor.y, size.height, viewport.height) };
}

/** The anchor of a "More" button's menu: its right edge minus the menu width, 4 pixels below. */
export function moreMenuAnchor(button: Element): Point {
  const r = button.getBoundingClientRect();
  return { x: r.right - menuMinWidth, y: r.bottom + 4 };
}

function enabledItems(menu: HTMLElement | null): HTMLElement[] {
  return [...(menu?.querySelectorAll<HTMLElement>('[data-enabled="true"]') ?? [])];
}

export interface ContextMenuProps {
  anchor: Point;
  items: MenuItem[];
  onClose: () => void;
  label?: string;
}

export function ContextMenu({ anchor, items, onClose, label }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const previous = useRef<HTMLElement | null>(null);
  const [position, setPosition] = useState(anchor);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const enabled = () => enabledItems(menu.current);

  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPosition(
      placeMenu(anchor, { width: r.width, height: r.height }, { width: innerWidth, height: innerHeight }),
    );
  }, [anchor]);

  useEffect(() => {
    previous.current = document.activeElement as HTMLElement | null;
    enabledItems(menu.current)[0]?.focus();
    // Outside presses, losing the window and resizing close the menu and leave the focus alone.
    const outside = (e: Event) => {
      if (!menu.current?.contains(e.target as Node)) closeRef.current();
    };
    const close = () => closeRef.current();
    document.addEventListener("mousedown", outside, true);
    document.addEventListener("contextmenu", outside, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    return () => {
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("contextmenu", outside, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
    };
  }, []);

  function giveFocusBack() {
    const p = previous.current;
    if (p?.isConnected) p.focus();
  }

  function choose(item: MenuItem) {
    if (item.disabled) return;
    onClose();
    giveFocusBack();
    item.onSelect();
  }

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    const list = enabled();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => list[(i + list.length) % list.length]?.focus();
    switch (e.key) {
      case "ArrowDown":
        go(at + 1);
        break;
      case "ArrowUp":
        go(at < 0 ? -1 : at - 1);
        break;
      case "Home":
        go(0);
        break;
      case "End":
        go(-1);
        break;
      case "Escape":
      case "Tab":
        onClose();
        giveFocusBack();
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  }

  return createPortal(
    <div
      ref={menu}
      role="menu"
      aria-label={label}
      className="qm-menu"
      style={{ left: position.x, top: position.y, minWidth: menuMinWidth }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item) => {
        const common = {
          type: "button" as const,
          "aria-disabled": item.disabled || undefined,
          "data-enabled": !item.disabled,
          tabIndex: -1,
          className: ["qm-menu-item", item.destructive && "qm-menu-item-destructive"]
            .filter(Boolean)
            .join(" "),
          onClick: () => choose(item),
        };
        return (
          <div key={item.label} role="none">
            {item.separator && <hr className="qm-menu-separator" />}
            {item.checked === undefined ? (
              <button {...common} role="menuitem">
                {item.label}
              </button>
            ) : (
              <button {...common} role="menuitemradio" aria-checked={item.checked}>
                <span className="qm-menu-check" aria-hidden="true">
                  {item.checked ? "✓" : ""}
                </span>
                {item.label}
              </button>
            )}
          </div>
        );
      })}
    </div>,
    document.body,
  );
}

/** The three-dot button that opens an element's menu. */
export function MoreButton({ onOpen, label = "More" }: { onOpen: (anchor: Point) => void; label?: string }) {
  return (
    <button
      type="button"
      className="qm-button qm-button-ghost qm-button-icon"
      aria-label={label}
      aria-haspopup="menu"
      onClick={(e) => onOpen(moreMenuAnchor(e.currentTarget))}
    >
      <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
        <circle cx="5" cy="12" r="2" fill="currentColor" />
        <circle cx="12" cy="12" r="2" fill="currentColor" />
        <circle cx="19" cy="12" r="2" fill="currentColor" />
      </svg>
    </button>
  );
}
