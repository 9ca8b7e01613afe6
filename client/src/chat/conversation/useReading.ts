// Read reporting while the member looks at the conversation: seen messages in batches, and the
// whole group once they sit at its newest message.
import { type QueryClient, useQueryClient } from "@tanstack/react-query";
import {
  type RefObject,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { queryKeys } from "../../foundation/api/queryKeys";
import { markGroupRead, markMessagesRead } from "../api/requests";
import type { ChatMessage } from "../model/records";
import { updateGroup as sharedUpdateGroup } from "../timeline/writes";
import { createReadReporter, isSeen, readBatchMs, readRetryMs } from "./reading";

export interface ReadingRequests {
  markMessagesRead: (groupId: number, ids: readonly number[]) => Promise<unknown>;
  markGroupRead: (groupId: number) => Promise<unknown>;
  updateGroup: typeof sharedUpdateGroup;
}

export const serviceReading: ReadingRequests = {
  markMessagesRead,
  markGroupRead,
  updateGroup: sharedUpdateGroup,
};

function subscribeFocus(notify: () => void): () => void {
  window.addEventListener("focus", notify);
  window.addEventListener("blur", notify);
  return () => {
    window.removeEventListener("focus", notify);
    window.removeEventListener("blur", notify);
  };
}

/** Whether the window has the focus now. */
export function useWindowFocused(): boolean {
  return useSyncExternalStore(subscribeFocus, () => document.hasFocus());
}

function unread(m: ChatMessage, myId: number | null): boolean {
  return m.user.id !== myId && m.is_read !== true && !m.read_at;
}

/**
 * Reports drawn messages from others as read once they are seen while reading is live; answers
 * the check to run when the view scrolled (at most once a frame) or changed size.
 */
export function useSeenReporting(opts: {
  groupId: number;
  live: boolean;
  drawn: readonly ChatMessage[];
  myId: number | null;
  area: RefObject<HTMLElement | null>;
  requests: ReadingRequests;
}): () => void {
  const { groupId, live, drawn, myId, area, requests } = opts;
  const reporter = useMemo(
    () => createReadReporter((ids) => requests.markMessagesRead(groupId, ids)),
    [groupId, requests],
  );
  useEffect(() => () => reporter.close(), [reporter]);

  const state = useRef({ live, drawn, myId });
  state.current = { live, drawn, myId };
  const frame = useRef<number | null>(null);

  const checkNow = useCallback(() => {
    const { live, drawn, myId } = state.current;
    const el = area.current;
    if (!live || !el || !document.hasFocus()) return;
    const box = el.getBoundingClientRect();
    const seen: number[] = [];
    for (const m of drawn) {
      if (!unread(m, myId) || reporter.isReported(m.id)) continue;
      const row = document.getElementById(`message-${m.id}`);
      if (row && isSeen(row.getBoundingClientRect(), box)) seen.push(m.id);
    }
    reporter.seen(seen);
  }, [area, reporter]);

  const check = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      checkNow();
    });
  }, [checkNow]);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );
  // Rows entering or leaving, and reading turning live (the window regaining focus among it).
  // biome-ignore lint/correctness/useExhaustiveDependencies: these are the moments to look again.
  useEffect(() => {
    if (live) check();
  }, [live, drawn, check]);
  return check;
}

/**
 * Marks the whole group read once reading is live at its newest message for a moment; a failure
 * refetches the group list and tries again later.
 */
export function useGroupRead(opts: {
  groupId: number;
  live: boolean;
  atBottom: boolean;
  atLatest: boolean;
  unreadCount: number;
  requests: ReadingRequests;
}): void {
  const { groupId, live, atBottom, atLatest, unreadCount, requests } = opts;
  const client: QueryClient = useQueryClient();
  // "ok", "waiting" for the retry after a failure, or "failed" and due again.
  const [phase, setPhase] = useState<"ok" | "waiting" | "failed">("ok");
  const due = live && atBottom && atLatest && phase !== "waiting" && (unreadCount > 0 || phase === "failed");

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!due) return;
    // Marking the group read clears its count, which ends this effect before the answer comes.
    const timer = setTimeout(() => {
      requests.updateGroup(groupId, (g) => (g.unread_count === 0 ? g : { ...g, unread_count: 0 }));
      requests.markGroupRead(groupId).then(
        () => {
          if (mounted.current) setPhase("ok");
        },
        () => {
          void client.invalidateQueries({ queryKey: queryKeys.groups("") });
          if (mounted.current) setPhase("waiting");
        },
      );
    }, readBatchMs);
    return () => clearTimeout(timer);
  }, [due, groupId, requests, client]);

  useEffect(() => {
    if (phase !== "waiting") return;
    const timer = setTimeout(() => setPhase("failed"), readRetryMs);
    return () => clearTimeout(timer);
  }, [phase]);
}
