import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { PageEnvelope } from "../../foundation/model/records";
import { Avatar, MemberName } from "../../foundation/ui/elements";
import { listMentionableUsers } from "../api/requests";
import type { MentionableUser } from "../model/records";
import { answerMentionPicks } from "./pickEvent";
import { mentionDisplayName } from "./query";
import "./mentions.css";

/** Where the picker's members come from: one page of the service's answer for a query. */
export type MentionSource = (
  query: string,
  signal: AbortSignal,
) => Promise<Pick<PageEnvelope<MentionableUser>, "data">>;

/** A chat group's members, under the source key "group-{id}". */
export function groupMentionSource(groupId: number): { source: MentionSource; sourceKey: string } {
  return {
    source: (query, signal) => listMentionableUsers(groupId, query, 1, signal),
    sourceKey: `group-${groupId}`,
  };
}

export const mentionFollowMs = 150;
export const mentionFreshMs = 60_000;
export const mentionRows = 8;

export interface PickerShown {
  /** Whether the pop-up is on screen. */
  drawn: boolean;
  rows: number;
}

export interface MentionPickerProps {
  /** The list's id; rows are "{id}-{index}". */
  id: string;
  /** The typed query, or null while the picker is closed. */
  query: string | null;
  source: MentionSource;
  sourceKey: string;
  active: number;
  onActiveChange: (index: number) => void;
  onPick: (member: MentionableUser) => void;
  onClose: () => void;
  placement?: "above" | "below";
  onShownChange?: (shown: PickerShown) => void;
}

/** The first 8 members of the answer, in its order; a member listed twice shows once. */
function rowsOf(answer: unknown): MentionableUser[] {
  const data = (answer as { data?: unknown } | undefined)?.data;
  if (!Array.isArray(data)) return [];
  const rows: MentionableUser[] = [];
  const seen = new Set<number>();
  for (const member of data as MentionableUser[]) {
    if (rows.length >= mentionRows) break;
    if (seen.has(member.id)) continue;
    seen.add(member.id);
    rows.push(member);
  }
  return rows;
}

/** The query to fetch: the typed one, once it has stood still for 150 ms. */
function useFollowed(query: string | null): string | null {
  const [followed, setFollowed] = useState<string | null>(null);
  useEffect(() => {
    if (query === null) return;
    const timer = setTimeout(() => setFollowed(query), mentionFollowMs);
    return () => clearTimeout(timer);
  }, [query]);
  return followed;
}

export function MentionPicker({
  id,
  query,
  source,
  sourceKey,
  active,
  onActiveChange,
  onPick,
  onClose,
  placement = "above",
  onShownChange,
}: MentionPickerProps) {
  const followed = useFollowed(query);
  const answer = useQuery({
    queryKey: queryKeys.mentionable(sourceKey, followed ?? ""),
    queryFn: ({ signal }) => source(followed ?? "", signal),
    enabled: followed !== null,
    staleTime: mentionFreshMs,
    // While a new query loads, the rows of the last answer stay.
    placeholderData: keepPreviousData,
  });
  const open = query !== null;
  const rows = rowsOf(answer.data);
  const awaitingFirst = answer.data === undefined && !answer.isError;
  const drawn = open && (rows.length > 0 || awaitingFirst);
  const shownActive = rows.length === 0 ? 0 : Math.min(Math.max(0, active), rows.length - 1);

  useEffect(() => {
    if (shownActive !== active) onActiveChange(shownActive);
  }, [shownActive, active, onActiveChange]);

  useEffect(() => {
    onShownChange?.({ drawn, rows: open ? rows.length : 0 });
  }, [drawn, open, rows.length, onShownChange]);

  const current = useRef<MentionableUser | null>(null);
  current.current = rows[shownActive] ?? null;
  useEffect(() => {
    if (!open) return;
    return answerMentionPicks(id, () => current.current);
  }, [open, id]);

  if (!drawn) return null;
  return (
    // biome-ignore lint/a11y/noStaticElementInteractions: pressing in the pop-up must leave the focus in the field.
    <div
      className={`qm-mention-picker qm-mention-picker-${placement}`}
      onMouseDown={(e) => e.preventDefault()}
    >
      {rows.length === 0 && <p className="qm-mention-searching">Searching…</p>}
      <div id={id} role="listbox" aria-label="People to mention" className="qm-mention-list">
        {rows.map((member, index) => (
          // biome-ignore lint/a11y/useKeyWithClickEvents: the keys stay in the field, which picks through qm:mention-pick.
          <div
            key={member.id}
            id={`${id}-${index}`}
            role="option"
            tabIndex={-1}
            aria-selected={index === shownActive}
            className="qm-mention-row"
            onPointerMove={() => {
              if (index !== shownActive) onActiveChange(index);
            }}
            onClick={() => onPick(member)}
          >
            <span aria-hidden="true" className="qm-mention-avatar">
              <Avatar src={member.profile_image_url} name={member.name} size="xs" />
            </span>
            <MemberName name={mentionDisplayName(member)} hasCrestPass={member.has_crest_pass === true} />
          </div>
        ))}
      </div>
      <div className="qm-mention-footer">
        <span>↑↓ to choose · ↵ to insert</span>
        <button type="button" className="qm-mention-esc" tabIndex={-1} onClick={onClose}>
          Esc
        </button>
      </div>
    </div>
  );
}
