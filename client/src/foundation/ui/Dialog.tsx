import {
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
  type Ref,
  type RefObject,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
} from "react";
import { createPortal } from "react-dom";
import { Button } from "./Button";
import "./dialog.css";

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  /** Upper bound of the width in pixels. */
  width?: number;
  /** For dialogs without a visible title. */
  label?: string;
  /** "top" holds the panel 12 % of the window height from the top, so content that grows or shrinks never moves it. */
  placement?: "centre" | "top";
  children?: ReactNode;
}

const focusable =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Modal over a dimmed backdrop; closes on Esc and on a click outside. Content exists only while open. */
export function Dialog(props: DialogProps) {
  if (!props.open) return null;
  return <OpenDialog {...props} />;
}

function OpenDialog({ onClose, title, width = 512, label, placement = "centre", children }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  // Only a press that starts on the backdrop closes: a text selection dragged out of the panel does not.
  const pressedOnBackdrop = useRef(false);
  const titleId = useId();

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const root = panel.current;
    if (root && !root.contains(document.activeElement)) {
      // Without a marked element the content takes the focus, so the keys that scroll reach it.
      const target =
        root.querySelector<HTMLElement>("[data-autofocus], [autofocus]") ?? content.current ?? root;
      target.focus({ preventScroll: true });
    }
    return () => {
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, []);

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    if (e.key === "Escape") {
      e.stopPropagation();
      onClose();
      return;
    }
    // Keep Tab inside the dialog.
    if (e.key !== "Tab" || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(focusable)];
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || active === panel.current || active === content.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    }
  }

  return createPortal(
    // biome-ignore lint/a11y/noStaticElementInteractions: the backdrop click is the pointer's way out; Esc is the keyboard's.
    // biome-ignore lint/a11y/useKeyWithClickEvents: as above.
    <div
      className={["qm-dialog-backdrop", placement === "top" && "qm-dialog-backdrop-top"]
        .filter(Boolean)
        .join(" ")}
      onPointerDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnBackdrop.current) onClose();
        pressedOnBackdrop.current = false;
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        aria-label={title ? undefined : label}
        tabIndex={-1}
        className="qm-dialog"
        style={{ maxWidth: width }}
        onKeyDown={onKeyDown}
      >
        {title && (
          <div className="qm-dialog-header">
            <h2 id={titleId} className="qm-dialog-title">
              {title}
            </h2>
            <button type="button" className="qm-dialog-close" aria-label="Close" onClick={onClose}>
              ✕
            </button>
          </div>
        )}
        <ScrollRegion className="qm-dialog-scroll" contentClassName="qm-dialog-body" contentRef={content}>
          {children}
        </ScrollRegion>
      </div>
    </div>,
    document.body,
  );
}

/**
 * A region of a dialog that scrolls. The web view gives every visible scroller that overflows a
 * compositing layer of its own, and building one costs software rendering several frames, so a
 * dialog would open late. The scroller here is hidden and only its content is drawn: it scrolls
 * on the main thread with no layer, and a thumb drawn beside it stands in for its scroll bar.
 */
export function ScrollRegion({
  className,
  contentClassName,
  contentRef,
  scrollerRef,
  children,
}: {
  className?: string;
  contentClassName?: string;
  contentRef?: Ref<HTMLDivElement>;
  scrollerRef?: RefObject<HTMLDivElement | null>;
  children?: ReactNode;
}) {
  const own = useRef<HTMLDivElement>(null);
  const scroller = scrollerRef ?? own;
  const thumb = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = scroller.current;
    const bar = thumb.current;
    if (!el || !bar) return;
    const region = el.parentElement;
    const update = () => {
      const place = thumbPlace(el);
      region?.toggleAttribute("data-scrolled", el.scrollTop > 0);
      bar.hidden = place === null;
      if (place) {
        bar.style.height = `${place.size}px`;
        bar.style.transform = `translateY(${place.offset}px)`;
      }
    };
    update();
    el.addEventListener("scroll", update, { passive: true });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    resize?.observe(el);
    if (el.firstElementChild) resize?.observe(el.firstElementChild);
    return () => {
      el.removeEventListener("scroll", update);
      resize?.disconnect();
    };
  }, [scroller]);

  // Dragging the thumb scrolls in proportion, as a scroll bar's does.
  function onThumbDown(e: PointerEvent<HTMLDivElement>) {
    const el = scroller.current;
    if (!el || e.button !== 0) return;
    e.preventDefault();
    const bar = e.currentTarget;
    bar.setPointerCapture?.(e.pointerId);
    const startY = e.clientY;
    const startTop = el.scrollTop;
    const place = thumbPlace(el);
    const track = el.clientHeight - 2 * thumbInset - (place?.size ?? 0);
    const ratio = (el.scrollHeight - el.clientHeight) / Math.max(1, track);
    const move = (m: globalThis.PointerEvent) => {
      el.scrollTop = startTop + (m.clientY - startY) * ratio;
    };
    const end = () => {
      bar.removeEventListener("pointermove", move);
      bar.removeEventListener("pointerup", end);
      bar.removeEventListener("pointercancel", end);
    };
    bar.addEventListener("pointermove", move);
    bar.addEventListener("pointerup", end);
    bar.addEventListener("pointercancel", end);
  }

  // The web views do not scroll a hidden scroller from the keyboard, so the region does.
  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    const el = scroller.current;
    if (!el || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || takesKeys(e.target)) return;
    const top = scrolledTo(e.key, e.shiftKey, el);
    if (top === null) return;
    e.preventDefault();
    el.scrollTop = top;
  }

  return (
    // biome-ignore lint/a11y/noStaticElementInteractions: the keys only scroll; the content keeps its own roles.
    <div className={["qm-scroll-region", className].filter(Boolean).join(" ")} onKeyDown={onKeyDown}>
      <div ref={scroller} className="qm-scroll-region-scroller">
        <div ref={contentRef} className={contentClassName} tabIndex={contentRef ? -1 : undefined}>
          {children}
        </div>
      </div>
      <div
        ref={thumb}
        className="qm-scroll-region-thumb"
        aria-hidden="true"
        hidden
        onPointerDown={onThumbDown}
      />
    </div>
  );
}

const lineStep = 40;

/** Where a scrolling key takes the scrolled box, or null for a key that does not scroll. */
export function scrolledTo(
  key: string,
  shift: boolean,
  box: Pick<HTMLElement, "scrollTop" | "clientHeight" | "scrollHeight">,
): number | null {
  const page = Math.max(lineStep, box.clientHeight - lineStep);
  const end = Math.max(0, box.scrollHeight - box.clientHeight);
  const steps: Record<string, number> = {
    ArrowDown: lineStep,
    ArrowUp: -lineStep,
    PageDown: page,
    PageUp: -page,
    " ": shift ? -page : page,
  };
  if (key === "Home") return 0;
  if (key === "End") return end;
  const step = steps[key];
  return step === undefined ? null : Math.min(Math.max(box.scrollTop + step, 0), end);
}

/** Fields, and buttons for Space, keep their keys. */
function takesKeys(target: EventTarget): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable || target.matches("input, textarea, select, button, a[href], [role=option]")
  );
}

/** The thumb keeps this far from the region's ends, clear of a dialog's rounded corners. */
const thumbInset = 8;

/**
 * Where the thumb goes for a scrolled box, or null when nothing is out of view (a pixel of
 * rounding is nothing): its length shows the share in view, its offset how far down it is.
 */
export function thumbPlace(
  box: Pick<HTMLElement, "scrollTop" | "clientHeight" | "scrollHeight">,
  minSize = 24,
): { size: number; offset: number } | null {
  const { scrollTop, clientHeight, scrollHeight } = box;
  const track = clientHeight - 2 * thumbInset;
  if (track <= 0 || scrollHeight <= clientHeight + 1) return null;
  const size = Math.min(track, Math.max(minSize, (track * clientHeight) / scrollHeight));
  const at = Math.min(Math.max(scrollTop / (scrollHeight - clientHeight), 0), 1);
  return { size: Math.round(size), offset: thumbInset + Math.round(at * (track - size)) };
}

export interface ConfirmDialogProps {
  open: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: ReactNode;
  body?: ReactNode;
  confirmLabel?: string;
  destructive?: boolean;
  busy?: boolean;
}

export function ConfirmDialog({
  open,
  onClose,
  onConfirm,
  title,
  body,
  confirmLabel = "Confirm",
  destructive = false,
  busy = false,
}: ConfirmDialogProps) {
  return (
    <Dialog open={open} onClose={onClose} title={title} width={384}>
      {body && <div className="qm-confirm-body">{body}</div>}
      <div className="qm-confirm-actions">
        {/* Enter on a destructive confirmation should not be the default. */}
        <Button variant="secondary" onClick={onClose} data-autofocus={destructive || undefined}>
          Cancel
        </Button>
        <Button
          variant={destructive ? "danger" : "primary"}
          disabled={busy}
          onClick={() => {
            if (!busy) onConfirm();
          }}
          data-autofocus={!destructive || undefined}
        >
          {busy ? "Working…" : confirmLabel}
        </Button>
      </div>
    </Dialog>
  );
}
