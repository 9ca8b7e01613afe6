import { type KeyboardEvent, type ReactNode, useEffect, useId, useRef } from "react";
import { createPortal } from "react-dom";
import { Button } from "./Button";

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  /** Upper bound of the width in pixels. */
  width?: number;
  /** For dialogs without a visible title. */
  label?: string;
  children?: ReactNode;
}

const focusable =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Modal over a dimmed backdrop; closes on Esc and on a click outside. Content exists only while open. */
export function Dialog(props: DialogProps) {
  if (!props.open) return null;
  return <OpenDialog {...props} />;
}

function OpenDialog({ onClose, title, width = 512, label, children }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const root = panel.current;
    if (root && !root.contains(document.activeElement)) {
      const target = root.querySelector<HTMLElement>("[data-autofocus], [autofocus]") ?? root;
      target.focus();
    }
    return () => {
      if (previous?.isConnected) previous.focus();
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
    if (e.shiftKey && (document.activeElement === first || document.activeElement === panel.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  }

  return createPortal(
    // biome-ignore lint/a11y/noStaticElementInteractions: the backdrop click is the pointer's way out; Esc is the keyboard's.
    // biome-ignore lint/a11y/useKeyWithClickEvents: as above.
    <div
      className="qm-dialog-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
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
        <div className="qm-dialog-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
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
