import { useNavigate } from "@tanstack/react-router";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { initials } from "../model/display";
import { Dialog, ScrollRegion } from "../ui/Dialog";
import { CountBadge } from "../ui/elements";
import { clampSelection, usePaletteRows } from "./palette";
import type { PaletteRow, PaletteSource, RowPicture } from "./parts";

/** Consecutive rows of one section, with the index of the first in the whole list. */
function sections(rows: readonly PaletteRow[]): { title: string; first: number; rows: PaletteRow[] }[] {
  const out: { title: string; first: number; rows: PaletteRow[] }[] = [];
  rows.forEach((row, index) => {
    const last = out[out.length - 1];
    if (last && last.title === row.section) last.rows.push(row);
    else out.push({ title: row.section, first: index, rows: [row] });
  });
  return out;
}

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
    <Dialog open onClose={onClose} label="Jump to" width={512} placement="top">
      <div className="qm-palette">
        <input
          className="qm-input qm-palette-field"
          data-autofocus
          aria-label="Jump to"
          placeholder="Jump to a conversation, partner or page…"
          value={query}
          role="combobox"
          aria-expanded="true"
          aria-controls={rows.length ? "qm-palette-list" : undefined}
          aria-activedescendant={rows.length ? `qm-palette-row-${current}` : undefined}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        {rows.length === 0 ? (
          <p className="qm-palette-empty">Nothing matches “{query}”.</p>
        ) : (
          <ScrollRegion className="qm-palette-list" scrollerRef={list}>
            <div id="qm-palette-list" role="listbox" aria-label="Results">
              {sections(rows).map(({ title, first, rows: sectionRows }) => (
                // biome-ignore lint/a11y/useSemanticElements: a group of options inside a listbox, which a fieldset cannot be.
                <div key={`${title}-${first}`} role="group" aria-labelledby={`qm-palette-section-${first}`}>
                  <div className="qm-palette-section" id={`qm-palette-section-${first}`}>
                    {title}
                  </div>
                  {sectionRows.map((row, offset) => {
                    const index = first + offset;
                    return (
                      // biome-ignore lint/a11y/useKeyWithClickEvents: the field's arrows and Enter choose rows.
                      <div
                        key={row.key}
                        id={`qm-palette-row-${index}`}
                        data-index={index}
                        role="option"
                        tabIndex={-1}
                        aria-selected={index === current}
                        className={["qm-palette-row", index === current && "qm-palette-row-selected"]
                          .filter(Boolean)
                          .join(" ")}
                        onMouseMove={() => {
                          if (index !== current) setSelected(index);
                        }}
                        // Keep the focus in the field, so typing goes on after a click.
                        onMouseDown={(e) => e.preventDefault()}
                        onClick={() => openRow(index)}
                      >
                        <RowIcon picture={row.picture} />
                        <span className="qm-palette-label">{row.label}</span>
                        {row.hint && <span className="qm-palette-hint">{row.hint}</span>}
                        {row.unread ? <CountBadge count={row.unread} /> : null}
                      </div>
                    );
                  })}
                </div>
              ))}
            </div>
          </ScrollRegion>
        )}
        <p className="qm-palette-footer">↑↓ to choose · ↵ to open · Esc to close</p>
      </div>
    </Dialog>
  );
}

/** The row's picture, its initials while there is none (or it fails), or an arrow for a page. */
function RowIcon({ picture }: { picture?: RowPicture }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!picture) {
    return (
      <span className="qm-palette-icon qm-palette-icon-page" aria-hidden="true">
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <path
            d="M3 8h9M8.5 4.5 12 8l-3.5 3.5"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.6"
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
      </span>
    );
  }
  const className = ["qm-palette-icon", picture.logo && "qm-palette-icon-logo"].filter(Boolean).join(" ");
  if (picture.src && picture.src !== failed) {
    return (
      <img
        className={className}
        src={picture.src}
        alt=""
        width={24}
        height={24}
        decoding="async"
        onError={() => setFailed(picture.src)}
      />
    );
  }
  return (
    <span className={`${className} qm-palette-icon-initials`} aria-hidden="true">
      {initials(picture.name)}
    </span>
  );
}
