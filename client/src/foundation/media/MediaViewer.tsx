import { type MouseEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { isMac, withMod } from "../shell/platform";
import { copyImage, saveMedia } from "./media";
import "./mediaViewer.css";

/** One file of the viewer: a video when `kind` says so, a picture otherwise. */
export interface ViewerItem {
  url: string;
  kind?: string | null;
}

export interface MediaViewerProps {
  items: readonly ViewerItem[];
  /** The item to show; the viewer is closed while this is null. */
  index: number | null;
  onClose: () => void;
}

const isVideo = (item: ViewerItem) => item.kind === "video";

/** Pictures and videos over the whole window, stepped through with the arrows, saved and copied. */
export function MediaViewer({ items, index, onClose }: MediaViewerProps) {
  if (index === null || items.length === 0) return null;
  return <OpenViewer items={items} index={index} onClose={onClose} />;
}

function DownloadIcon() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <path
        d="M12 4v11m0 0-4.5-4.5M12 15l4.5-4.5M5 19h14"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

function CopyIcon() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <rect x="8" y="8" width="12" height="12" rx="2" fill="none" stroke="currentColor" strokeWidth="2" />
      <path
        d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
      />
    </svg>
  );
}

function OpenViewer({
  items,
  index,
  onClose,
}: {
  items: readonly ViewerItem[];
  index: number;
  onClose: () => void;
}) {
  const [position, setPosition] = useState(index);
  const [saving, setSaving] = useState<number | "busy" | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const count = items.length;
  const at = Math.max(0, Math.min(position, count - 1));
  const item = items[at];
  const video = isVideo(item);

  // The caller moving the index while open jumps there.
  const lastIndex = useRef(index);
  if (lastIndex.current !== index) {
    lastIndex.current = index;
    setPosition(index);
  }

  useLayoutEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    closeButton.current?.focus({ preventScroll: true });
    return () => {
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, []);

  // Read by the key handler, which is attached once.
  const latest = useRef({ item, at, count, video, onClose, saving });
  latest.current = { item, at, count, video, onClose, saving };

  const save = () => {
    if (latest.current.saving !== null) return;
    setSaving("busy");
    void saveMedia(latest.current.item.url, {
      onProgress: ({ received, total }) => {
        if (total) setSaving(Math.min(99, Math.floor((received / total) * 100)));
      },
    }).finally(() => setSaving(null));
  };
  const copy = () => void copyImage(latest.current.item.url);
  const step = (by: number) =>
    setPosition((p) => Math.max(0, Math.min(Math.min(p, count - 1) + by, count - 1)));
  const actions = useRef({ save, copy, step });
  actions.current = { save, copy, step };

  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      const now = latest.current;
      const mod = isMac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
      const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
      let handled = true;
      if (key === "Escape") {
        now.onClose();
      } else if (key === "ArrowRight" && !mod && !e.altKey && !e.shiftKey) {
        actions.current.step(1);
      } else if (key === "ArrowLeft" && !mod && !e.altKey && !e.shiftKey) {
        actions.current.step(-1);
      } else if (mod && key === "s" && !e.altKey) {
        actions.current.save();
      } else if (mod && key === "c" && !e.altKey && !now.video && !globalThis.getSelection()?.toString()) {
        actions.current.copy();
      } else if (key === "Tab") {
        handled = trapTab(e);
      } else {
        handled = false;
      }
      if (!handled) return;
      e.preventDefault();
      e.stopPropagation();
    }
    function trapTab(e: KeyboardEvent): boolean {
      const box = root.current;
      if (!box) return false;
      const stops = [...box.querySelectorAll<HTMLElement>("button:not([disabled]), video")];
      if (stops.length === 0) return true;
      const from = stops.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (from <= 0 ? stops.length - 1 : from - 1) : (from + 1) % stops.length;
      stops[next].focus();
      return true;
    }
    // Capturing, so the viewer's keys win over the window's own shortcuts (⌘S above all).
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // A stepped-away-from button that goes disabled keeps no focus: the viewer takes it back.
  useEffect(() => {
    const box = root.current;
    if (box && !box.contains(document.activeElement)) closeButton.current?.focus({ preventScroll: true });
  });

  function onBackdropClick(e: MouseEvent<HTMLDivElement>) {
    if (e.target === e.currentTarget || e.target === stage.current) onClose();
  }

  const what = video ? "video" : "image";
  const several = count > 1;
  return createPortal(
    // biome-ignore lint/a11y/useKeyWithClickEvents: Escape is the keyboard's way out, handled on the window.
    <div
      ref={root}
      className="qm-viewer"
      role="dialog"
      aria-modal="true"
      aria-label={several ? `Media ${at + 1} of ${count}` : "Media viewer"}
      onClick={onBackdropClick}
    >
      <div ref={stage} className="qm-viewer-stage">
        {video ? (
          <PlayingVideo key={`${at}:${item.url}`} url={item.url} />
        ) : (
          <img key={`${at}:${item.url}`} className="qm-viewer-item" src={item.url} alt="" draggable={false} />
        )}
      </div>
      <div className="qm-viewer-toolbar">
        <button
          type="button"
          className="qm-viewer-button"
          aria-label="Save"
          title={`Save ${what} (${withMod("S")})`}
          aria-busy={saving !== null || undefined}
          onClick={save}
        >
          {saving === null ? (
            <DownloadIcon />
          ) : typeof saving === "number" ? (
            <span className="qm-viewer-progress">{saving}%</span>
          ) : (
            <span className="qm-spinner qm-spinner-inline" aria-hidden="true" />
          )}
        </button>
        {!video && (
          <button
            type="button"
            className="qm-viewer-button"
            aria-label="Copy"
            title={`Copy image (${withMod("C")})`}
            onClick={copy}
          >
            <CopyIcon />
          </button>
        )}
        <button
          ref={closeButton}
          type="button"
          className="qm-viewer-button"
          aria-label="Close"
          onClick={onClose}
        >
          ✕
        </button>
      </div>
      {several && (
        <>
          <button
            type="button"
            className="qm-viewer-button qm-viewer-step qm-viewer-previous"
            aria-label="Previous"
            disabled={at === 0}
            onClick={() => step(-1)}
          >
            ‹
          </button>
          <button
            type="button"
            className="qm-viewer-button qm-viewer-step qm-viewer-next"
            aria-label="Next"
            disabled={at === count - 1}
            onClick={() => step(1)}
          >
            ›
          </button>
          <div className="qm-viewer-counter" aria-hidden="true">
            {at + 1} / {count}
          </div>
        </>
      )}
    </div>,
    document.body,
  );
}

function PlayingVideo({ url }: { url: string }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    // Playback may be refused (no sound allowed yet); the controls are there either way.
    ref.current?.play()?.catch(() => {});
  }, []);
  return (
    // biome-ignore lint/a11y/useMediaCaption: members' own videos come without captions.
    <video
      ref={ref}
      className="qm-viewer-item"
      src={url}
      controls
      playsInline
      tabIndex={0}
      aria-label="Video"
    />
  );
}
