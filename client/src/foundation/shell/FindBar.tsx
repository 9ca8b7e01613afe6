import { type KeyboardEvent, type ReactNode, useEffect, useRef, useState } from "react";
import { type FindResult, findInPage, finishFind } from "./find";

type Outcome = "idle" | Exclude<FindResult, "found">;

export const findNotes: Record<Exclude<Outcome, "idle">, string> = {
  none: "No matches",
  unavailable: "Find isn't available here",
};

/**
 * The web view searches every text in the document, the find bar's own included: its field
 * would always match itself. So the bar holds no text of its own (its note is generated content
 * and its buttons are drawn), and while a search runs the field's text is masked, with a copy
 * drawn as generated content in its place.
 */
export async function withFieldMasked<T>(
  field: HTMLInputElement | null,
  frame: HTMLElement | null,
  search: () => Promise<T>,
): Promise<T> {
  if (!field || !frame) return search();
  frame.dataset.mirror = field.value;
  field.classList.add("qm-find-field-masked");
  try {
    return await search();
  } finally {
    field.classList.remove("qm-find-field-masked");
    delete frame.dataset.mirror;
  }
}

/** Keys that leave a found match selected: searching again, closing, and modifiers held for them. */
const keepsPageSelection = new Set(["Enter", "Escape", "Tab", "Shift", "Control", "Alt", "Meta"]);

function caretOf(input: HTMLInputElement) {
  const end = input.value.length;
  return {
    start: input.selectionStart ?? end,
    end: input.selectionEnd ?? end,
    direction: input.selectionDirection ?? "none",
  };
}

export function FindBar({
  text,
  setText,
  request,
  onClose,
}: {
  text: string;
  setText: (text: string) => void;
  /** Changes with every ⌘F, to focus and select again. */
  request: number;
  onClose: () => void;
}) {
  const field = useRef<HTMLInputElement>(null);
  const frame = useRef<HTMLSpanElement>(null);
  const [outcome, setOutcome] = useState<Outcome>("idle");
  // A match found becomes the page's selection, and the field keeps the focus without its caret:
  // keys typed then would go nowhere. The caret comes back with the next key that edits.
  const caret = useRef<{ start: number; end: number; direction: "forward" | "backward" | "none" } | null>(
    null,
  );

  useEffect(() => {
    void request;
    field.current?.focus();
    field.current?.select();
  }, [request]);

  async function search(forward: boolean) {
    if (text === "") return;
    const input = field.current;
    const saved = caret.current ?? (input && caretOf(input));
    const result = await withFieldMasked(input, frame.current, () => findInPage(text, forward));
    caret.current = result === "found" ? saved : null;
    setOutcome(result === "found" ? "idle" : result);
  }

  function close() {
    setOutcome("idle");
    finishFind();
    onClose();
  }

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
    const saved = caret.current;
    if (saved && !keepsPageSelection.has(e.key)) {
      caret.current = null;
      e.currentTarget.setSelectionRange(saved.start, saved.end, saved.direction);
    }
    if (e.key === "Enter") {
      e.preventDefault();
      void search(!e.shiftKey);
    } else if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  }

  const note = outcome === "idle" ? undefined : findNotes[outcome];
  return (
    <search className="qm-find-bar">
      <span ref={frame} className="qm-find-field-frame">
        <input
          ref={field}
          className={["qm-input", "qm-find-field", outcome !== "idle" && "qm-find-field-none"]
            .filter(Boolean)
            .join(" ")}
          aria-label="Find in page"
          placeholder="Find in page"
          value={text}
          aria-invalid={outcome !== "idle" || undefined}
          aria-describedby="qm-find-note"
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => {
            setText(e.target.value);
            setOutcome("idle");
          }}
          // A click places the caret itself.
          onPointerDown={() => {
            caret.current = null;
          }}
          onKeyDown={onKeyDown}
        />
      </span>
      <span id="qm-find-note" className="qm-find-note" role="status" aria-label={note} data-note={note} />
      <FindButton label="Previous match" onClick={() => void search(false)}>
        <path d="M4 10l4-4 4 4" />
      </FindButton>
      <FindButton label="Next match" onClick={() => void search(true)}>
        <path d="M4 6l4 4 4-4" />
      </FindButton>
      <FindButton label="Close find" onClick={close}>
        <path d="M4.5 4.5l7 7M11.5 4.5l-7 7" />
      </FindButton>
    </search>
  );
}

function FindButton({
  label,
  onClick,
  children,
}: {
  label: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className="qm-find-button" aria-label={label} title={label} onClick={onClick}>
      <svg
        viewBox="0 0 16 16"
        width="16"
        height="16"
        aria-hidden="true"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.7"
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        {children}
      </svg>
    </button>
  );
}
