import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { emojiCategories, quickReactions } from "./emoji";

export interface Rect {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

const gap = 6;
const margin = 8;

/**
 * Above the anchor, or below it when that would come closer than 8 px to the top; centred on it
 * and kept inside the window.
 */
export function placePicker(
  anchor: Rect,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { top: number; left: number } {
  let top = anchor.top - gap - size.height;
  if (top < margin) top = anchor.bottom + gap;
  top = Math.max(margin, Math.min(top, viewport.height - size.height - margin));
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.max(margin, Math.min(centre - size.width / 2, viewport.width - size.width - margin));
  return { top, left };
}

export interface ReactionPickerProps {
  anchor: Rect;
  /** The member's reaction to this message, if any. */
  current: string | null;
  /** The chosen emoji, or none to take the member's reaction away. */
  onPick: (emoji: string | null) => void;
  /** Closes; `returnFocus` when the focus should go back where it was. */
  onClose: (returnFocus: boolean) => void;
}

/** The floating "React to message" picker: the quick set, and every emoji after "+". */
export function ReactionPicker({ anchor, current, onPick, onClose }: ReactionPickerProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [full, setFull] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // biome-ignore lint/correctness/useExhaustiveDependencies: the full form is larger, so it is placed and focused again.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPlace(
      placePicker(anchor, { width: r.width, height: r.height }, { width: innerWidth, height: innerHeight }),
    );
    // Each form starts with its first emoji focused.
    el.querySelector<HTMLElement>("[data-emoji]")?.focus({ preventScroll: true });
  }, [anchor, full]);

  useEffect(() => {
    const outside = (e: Event) => {
      if (!panel.current?.contains(e.target as Node)) closeRef.current(false);
    };
    const close = () => closeRef.current(false);
    document.addEventListener("mousedown", outside, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    return () => {
      document.removeEventListener("mousedown", outside, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
    };
  }, []);

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose(true);
      return;
    }
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    const buttons = [...(panel.current?.querySelectorAll<HTMLElement>("button") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    const step = e.key === "ArrowRight" ? 1 : -1;
    buttons[(at + step + buttons.length) % buttons.length]?.focus();
    e.preventDefault();
  }

  const choose = (emoji: string) => {
    onPick(emoji === current ? null : emoji);
    onClose(true);
  };
  const emojiButton = (emoji: string) => {
    const mine = emoji === current;
    return (
      <button
        key={emoji}
        type="button"
        data-emoji
        className="qm-picker-emoji"
        aria-label={mine ? `Remove ${emoji}` : `React ${emoji}`}
        aria-pressed={mine}
        onClick={() => choose(emoji)}
      >
        {emoji}
      </button>
    );
  };

  return createPortal(
    <div
      ref={panel}
      role="dialog"
      aria-label="React to message"
      className={["qm-picker", full && "qm-picker-full"].filter(Boolean).join(" ")}
      style={place ? { top: place.top, left: place.left } : { top: 0, left: 0, visibility: "hidden" }}
      onKeyDown={onKeyDown}
    >
      {full ? (
        <div className="qm-picker-scroll">
          {emojiCategories().map((c) => (
            <section key={c.name} className="qm-picker-section" aria-label={c.name}>
              <h3 className="qm-picker-heading">{c.name}</h3>
              <div className="qm-picker-grid">{c.emoji.map(emojiButton)}</div>
            </section>
          ))}
        </div>
      ) : (
        <div className="qm-picker-quick">
          {quickReactions.map(emojiButton)}
          <button
            type="button"
            className="qm-picker-more"
            aria-label="More reactions"
            onClick={() => setFull(true)}
          >
            +
          </button>
        </div>
      )}
    </div>,
    document.body,
  );
}
