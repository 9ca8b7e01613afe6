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

  useEffect(() => {
    void request;
    field.current?.focus();
    field.current?.select();
  }, [request]);

  async function search(forward: boolean) {
    if (text === "") return;
    const result = await withFieldMasked(field.current, frame.current, () => findInPage(text, forward));
    setOutcome(result === "found" ? "idle" : result);
  }

  function close() {
    setOutcome("idle");
    finishFind();
    onClose();
  }

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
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
