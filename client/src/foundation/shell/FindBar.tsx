import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { findInPage, finishFind } from "./find";

type Outcome = "idle" | "none" | "unavailable";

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
  const [outcome, setOutcome] = useState<Outcome>("idle");

  useEffect(() => {
    void request;
    field.current?.focus();
    field.current?.select();
  }, [request]);

  async function search(forward: boolean) {
    if (text === "") return;
    const result = await findInPage(text, forward);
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

  return (
    <search className="qm-find-bar">
      <input
        ref={field}
        className={["qm-input", "qm-find-field", outcome !== "idle" && "qm-find-field-none"]
          .filter(Boolean)
          .join(" ")}
        aria-label="Find in page"
        placeholder="Find in page"
        value={text}
        aria-invalid={outcome !== "idle" || undefined}
        onChange={(e) => {
          setText(e.target.value);
          setOutcome("idle");
        }}
        onKeyDown={onKeyDown}
      />
      {outcome === "none" && <span className="qm-find-note">No matches</span>}
      {outcome === "unavailable" && <span className="qm-find-note">Find isn't available here</span>}
      <button
        type="button"
        className="qm-find-button"
        aria-label="Previous match"
        onClick={() => void search(false)}
      >
        ↑
      </button>
      <button
        type="button"
        className="qm-find-button"
        aria-label="Next match"
        onClick={() => void search(true)}
      >
        ↓
      </button>
      <button type="button" className="qm-find-button" aria-label="Close find" onClick={close}>
        ✕
      </button>
    </search>
  );
}
