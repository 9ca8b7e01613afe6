import { type KeyboardEvent, type PointerEvent, useRef } from "react";
import { paneDefault, paneMax, paneMin } from "../list/paneLayout";

/** The separator between the list and the conversation: drag, arrow keys, Home and End, double-click. */
export function ResizeHandle({ width, onWidth }: { width: number; onWidth: (width: number) => void }) {
  const drag = useRef<{ startX: number; startWidth: number } | null>(null);

  function onPointerDown(e: PointerEvent<HTMLDivElement>) {
    if (e.button !== 0) return;
    e.preventDefault();
    drag.current = { startX: e.clientX, startWidth: width };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  }

  function onPointerMove(e: PointerEvent<HTMLDivElement>) {
    const d = drag.current;
    if (d) onWidth(d.startWidth + e.clientX - d.startX);
  }

  function endDrag(e: PointerEvent<HTMLDivElement>) {
    drag.current = null;
    e.currentTarget.releasePointerCapture?.(e.pointerId);
  }

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    const step = e.shiftKey ? 48 : 16;
    const next =
      e.key === "ArrowLeft"
        ? width - step
        : e.key === "ArrowRight"
          ? width + step
          : e.key === "Home"
            ? paneMin
            : e.key === "End"
              ? paneMax
              : null;
    if (next === null) return;
    e.preventDefault();
    onWidth(next);
  }

  return (
    // biome-ignore lint/a11y/useSemanticElements: an <hr> cannot take the focus or the keys that move it.
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize group list"
      aria-valuenow={width}
      aria-valuemin={paneMin}
      aria-valuemax={paneMax}
      title="Drag to resize · double-click to reset"
      tabIndex={0}
      className="qm-chat-resize"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onLostPointerCapture={() => {
        drag.current = null;
      }}
      onDoubleClick={() => onWidth(paneDefault)}
      onKeyDown={onKeyDown}
    />
  );
}
