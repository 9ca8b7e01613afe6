import { type KeyboardEvent, useEffect, useRef } from "react";

export interface FindBarProps {
  query: string;
  onQuery: (query: string) => void;
  placeholder: string;
  status: string;
  hasMatches: boolean;
  onOlder: () => void;
  onNewer: () => void;
  onClose: () => void;
  /** Changes whenever the bar is asked to open again: the field takes the focus anew. */
  focusRequest: number;
  /** Older pages exist, so the search can reach further back. */
  canSearchOlder: boolean;
  loadingOlder: boolean;
  onSearchOlder: () => void;
}

/** Searching the loaded messages, under the conversation's header. */
export function FindBar({
  query,
  onQuery,
  placeholder,
  status,
  hasMatches,
  onOlder,
  onNewer,
  onClose,
  focusRequest,
  canSearchOlder,
  loadingOlder,
  onSearchOlder,
}: FindBarProps) {
  const field = useRef<HTMLInputElement>(null);
  // biome-ignore lint/correctness/useExhaustiveDependencies: each request focuses the field again.
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [focusRequest]);

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      if (e.shiftKey) onNewer();
      else onOlder();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  }

  return (
    <search className="qm-convo-find">
      <input
        ref={field}
        type="search"
        className="qm-convo-find-field"
        aria-label="Search messages"
        placeholder={placeholder}
        value={query}
        onChange={(e) => onQuery(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <span className="qm-convo-find-status" aria-live="polite">
        {status}
      </span>
      <button
        type="button"
        className="qm-convo-find-step"
        aria-label="Older match"
        title="Older (Enter)"
        disabled={!hasMatches}
        onClick={onOlder}
      >
        ↑
      </button>
      <button
        type="button"
        className="qm-convo-find-step"
        aria-label="Newer match"
        title="Newer (Shift+Enter)"
        disabled={!hasMatches}
        onClick={onNewer}
      >
        ↓
      </button>
      {canSearchOlder && (
        <button
          type="button"
          className="qm-convo-find-older"
          title="Search further back by loading older messages"
          disabled={loadingOlder}
          onClick={onSearchOlder}
        >
          {loadingOlder ? "Loading…" : "Search older"}
        </button>
      )}
      <button type="button" className="qm-convo-find-close" aria-label="Close search" onClick={onClose}>
        ✕
      </button>
    </search>
  );
}
