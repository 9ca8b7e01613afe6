import { useNavigate } from "@tanstack/react-router";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { Dialog } from "../ui/Dialog";
import { CountBadge } from "../ui/elements";
import { clampSelection, usePaletteRows } from "./palette";
import type { PaletteSource } from "./parts";

/** The open palette; mounted on opening, so each opening starts empty. */
export function CommandPalette({
  sources,
  onClose,
}: {
  sources: readonly PaletteSource[];
  onClose: () => void;
}) {
  const navigate = useNavigate();
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const list = useRef<HTMLDivElement>(null);
  const rows = usePaletteRows(sources, query);
  const current = clampSelection(selected, rows.length);

  useEffect(() => {
    list.current?.querySelector(`[data-index="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  function openRow(index: number) {
    const row = rows[index];
    if (!row) return;
    onClose();
    void navigate({ href: row.href });
  }

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected(Math.min(current + 1, rows.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected(Math.max(current - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      openRow(current);
    }
  }

  return (
    <Dialog open onClose={onClose} label="Jump to" width={512}>
      <div className="qm-palette">
        <input
          className="qm-input qm-palette-field"
          data-autofocus
          aria-label="Jump to"
          placeholder="Jump to a conversation, partner or page…"
          value={query}
          role="combobox"
          aria-expanded="true"
          aria-controls="qm-palette-list"
          aria-activedescendant={rows.length ? `qm-palette-row-${current}` : undefined}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        {rows.length === 0 ? (
          <p className="qm-palette-empty">Nothing matches “{query}”.</p>
        ) : (
          <div className="qm-palette-list" id="qm-palette-list" role="listbox" ref={list}>
            {rows.map((row, index) => (
              <div key={row.key} role="presentation">
                {(index === 0 || rows[index - 1]?.section !== row.section) && (
                  <div className="qm-palette-section">{row.section}</div>
                )}
                <div
                  id={`qm-palette-row-${index}`}
                  data-index={index}
                  role="option"
                  tabIndex={-1}
                  aria-selected={index === current}
                  className={["qm-palette-row", index === current && "qm-palette-row-selected"]
                    .filter(Boolean)
                    .join(" ")}
                  onMouseMove={() => setSelected(index)}
                  onClick={() => openRow(index)}
                  onKeyDown={undefined}
                >
                  <span className="qm-palette-label">{row.label}</span>
                  {row.hint && <span className="qm-palette-hint">{row.hint}</span>}
                  {row.unread ? <CountBadge count={row.unread} /> : null}
                </div>
              </div>
            ))}
          </div>
        )}
        <p className="qm-palette-footer">↑↓ to choose · ↵ to open · Esc to close</p>
      </div>
    </Dialog>
  );
}
