import type { InfiniteData, UseInfiniteQueryResult } from "@tanstack/react-query";
import { type KeyboardEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { isDesktop } from "../../desktop/bridge";
import { errorText } from "../../foundation/api/errors";
import type { PageEnvelope } from "../../foundation/model/records";
import { Spinner } from "../../foundation/ui/Button";
import { ContextMenu, type Point } from "../../foundation/ui/ContextMenu";
import { SearchField } from "../../foundation/ui/controls";
import { EmptyState, ErrorBlock } from "../../foundation/ui/elements";
import type { ChatGroup } from "../model/records";
import { setGroupLevel } from "../timeline/actions";
import { allGroups } from "../timeline/queries";
import { GroupRow } from "./GroupRow";
import { PanelIcon } from "./icons";
import { groupMenuItems } from "./levels";
import { marking } from "./marking";
import { unmuteGroup, useMutedGroups, useOutboxMarks } from "./rowState";

export type GroupsQuery = UseInfiniteQueryResult<InfiniteData<PageEnvelope<ChatGroup>, unknown>>;

export interface GroupListProps {
  search: string;
  onSearch: (text: string) => void;
  /** The trimmed search the shown list belongs to. */
  shownSearch: string;
  query: GroupsQuery;
  openId: number | null;
  myId: number | null;
  /** Null where the list cannot be hidden (a narrow window). */
  onHide: (() => void) | null;
  /** Opens the next (1) or previous (-1) group of the list as shown. */
  onStep: (by: 1 | -1) => void;
  onOpen: (groupId: number) => void;
}

// Long enough for a conversation to load and mount its composer.
const keepFocusMs = 3_000;

interface OpenMenu {
  group: ChatGroup;
  anchor: Point;
}

function rowLink(list: HTMLElement | null, id: number): HTMLElement | null {
  return list?.querySelector<HTMLElement>(`[data-group-id="${id}"] .qm-group-link`) ?? null;
}

/** The time now, moving on every minute, for the rows' time stamps. */
function useMinute(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** Loads the next page once the end of the list comes into view. */
function useLoadMore(query: GroupsQuery, scroller: React.RefObject<HTMLElement | null>) {
  const end = useRef<HTMLDivElement>(null);
  const { hasNextPage, isFetchingNextPage, isFetchNextPageError, fetchNextPage } = query;
  const canLoad = hasNextPage && !isFetchingNextPage && !isFetchNextPageError;
  useEffect(() => {
    const target = end.current;
    if (!canLoad || !target || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) void fetchNextPage({ cancelRefetch: false });
      },
      { root: scroller.current, rootMargin: "0px 0px 120px 0px" },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [canLoad, fetchNextPage, scroller]);
  return end;
}

export function GroupList({
  search,
  onSearch,
  shownSearch,
  query,
  openId,
  myId,
  onHide,
  onStep,
  onOpen,
}: GroupListProps) {
  const groups = useMemo(() => allGroups(query.data), [query.data]);
  const muted = useMutedGroups();
  const outbox = useOutboxMarks();
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [markingAll, setMarkingAll] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  const end = useLoadMore(query, scroller);
  // Set by the arrow keys, so the focus follows the group they open.
  const followFocus = useRef(false);
  const now = useMinute();

  const unreadShown = groups.reduce((sum, g) => sum + g.unread_count, 0);
  const tabStopId = groups.some((g) => g.id === openId) ? openId : (groups[0]?.id ?? null);

  useLayoutEffect(() => {
    if (!followFocus.current || openId === null) return;
    followFocus.current = false;
    const row = rowLink(scroller.current, openId);
    row?.focus({ preventScroll: true });
    row?.scrollIntoView?.({ block: "nearest" });
    keepFocus.current = { id: openId, until: performance.now() + keepFocusMs };
  }, [openId]);

  // The conversation that opens puts the caret in its composer; moving through the list with the
  // arrows must not lose the list to it. Any other key or a press gives the focus free again.
  const keepFocus = useRef<{ id: number; until: number } | null>(null);
  useEffect(() => {
    const release = (e: Event) => {
      if (e instanceof KeyboardEvent && (e.key === "ArrowDown" || e.key === "ArrowUp")) return;
      keepFocus.current = null;
    };
    const onFocusIn = (e: FocusEvent) => {
      const keep = keepFocus.current;
      if (!keep) return;
      if (performance.now() > keep.until) {
        keepFocus.current = null;
        return;
      }
      if (scroller.current?.contains(e.target as Node)) return;
      rowLink(scroller.current, keep.id)?.focus({ preventScroll: true });
    };
    document.addEventListener("keydown", release, true);
    document.addEventListener("pointerdown", release, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", release, true);
      document.removeEventListener("pointerdown", release, true);
      document.removeEventListener("focusin", onFocusIn);
    };
  }, []);

  function onListKey(e: KeyboardEvent<HTMLDivElement>) {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    followFocus.current = true;
    onStep(e.key === "ArrowDown" ? 1 : -1);
  }

  async function markAll() {
    setMarkingAll(true);
    try {
      await marking.markAllRead(groups.map((g) => g.id));
    } finally {
      setMarkingAll(false);
    }
  }

  let body: React.ReactNode;
  if (groups.length === 0 && query.isPending) {
    body = (
      <div className="qm-group-list-state">
        <Spinner />
      </div>
    );
  } else if (groups.length === 0 && query.isError) {
    body = <ErrorBlock message={errorText(query.error)} retry={() => void query.refetch()} />;
  } else if (groups.length === 0) {
    body =
      shownSearch !== "" ? (
        <EmptyState title="No groups match" body={`Nothing called “${shownSearch}”.`} />
      ) : (
        <EmptyState title="No groups yet" body="You'll see your community groups here." />
      );
  } else {
    body = (
      <>
        <ul className="qm-group-rows">
          {groups.map((g) => (
            <GroupRow
              key={g.id}
              group={g}
              open={g.id === openId}
              tabStop={g.id === tabStopId}
              locallyMuted={muted.has(g.id)}
              outbox={outbox.get(g.id)}
              myId={myId}
              now={now}
              onMenu={(group, anchor) => setMenu({ group, anchor })}
            />
          ))}
        </ul>
        <div ref={end} className="qm-group-list-end">
          {query.isFetchingNextPage && <Spinner className="qm-spinner-inline" />}
        </div>
      </>
    );
  }

  return (
    <section className="qm-group-pane" aria-label="Groups">
      <div className="qm-group-head" data-drag-region={isDesktop || undefined}>
        <h1 className="qm-group-title">Chat</h1>
        <div className="qm-group-head-actions">
          {unreadShown > 0 && (
            <button
              type="button"
              className="qm-chat-link"
              disabled={markingAll}
              onClick={() => void markAll()}
            >
              Mark all read
            </button>
          )}
          {onHide && (
            <button
              type="button"
              className="qm-button qm-button-ghost qm-chat-icon-button"
              aria-label="Hide group list"
              title="Hide group list"
              onClick={onHide}
            >
              <PanelIcon />
            </button>
          )}
        </div>
      </div>
      <div className="qm-group-search">
        <SearchField value={search} onChange={onSearch} placeholder="Search groups" />
      </div>
      {/* biome-ignore lint/a11y/noStaticElementInteractions: the arrow keys of the rows inside are handled here. */}
      <div
        ref={scroller}
        className="qm-group-list"
        data-group-list="true"
        tabIndex={-1}
        onKeyDown={onListKey}
        aria-busy={query.isFetching || undefined}
      >
        {body}
      </div>
      {menu && (
        <ContextMenu
          anchor={menu.anchor}
          label={`Actions for ${menu.group.name}`}
          onClose={() => setMenu(null)}
          items={groupMenuItems(menu.group, muted.has(menu.group.id), {
            open: () => onOpen(menu.group.id),
            markRead: () => void marking.markOneRead(menu.group.id),
            setLevel: (level) => void setGroupLevel(menu.group.id, level, menu.group.notification_level),
            unmute: () => unmuteGroup(menu.group.id),
          })}
        />
      )}
    </section>
  );
}
