import { useInfiniteQuery, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  type DragEvent,
  type KeyboardEvent,
  type PointerEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { errorText } from "../../foundation/api/errors";
import { queryKeys } from "../../foundation/api/queryKeys";
import { MediaViewer } from "../../foundation/media/MediaViewer";
import { copyImage, copyText, saveMedia } from "../../foundation/media/media";
import { useMe } from "../../foundation/model/account";
import type { MemberSummary } from "../../foundation/model/records";
import { openProfileCard } from "../../foundation/profile/profileCard";
import { CountBadge, ErrorBlock, Spinner } from "../../foundation/ui";
import { toast } from "../../foundation/ui/toast";
import { ChatComposer } from "../composer/ChatComposer";
import type { ChatMessage } from "../model/records";
import { replySnapshotOf } from "../model/texts";
import { useModerationActions } from "../moderation/moderationActions";
import { SendsPausedError } from "../outbox/entries";
import { enqueueFiles, remove as removeEntry, retry as retryEntry, useOutbox } from "../outbox/instance";
import { ConversationRows } from "../rows/ConversationRows";
import type { RowActions } from "../rows/env";
import { timelineRowActions } from "../rows/rowActions";
import { wasFetchedThisSession as sharedWasFetched } from "../timeline/confirmed";
import { type OpenConversationStore, openConversation as sharedMarker } from "../timeline/openConversation";
import { type ConversationData, flattenConversation } from "../timeline/pages";
import {
  allGroups,
  conversationQuery,
  groupQuery,
  groupsQuery,
  needsGroupQuery,
  reloadLatest,
} from "../timeline/queries";
import { applyBlockedSet, prepareOnOpen as sharedPrepareOnOpen } from "../timeline/writes";
import { voicePlayer } from "../voice/player";
import { voiceRecorder } from "../voice/seam";
import { VoiceNote } from "../voice/VoiceNote";
import { FindBar } from "./FindBar";
import { findMatches, findStatus, newerMatch, olderMatch } from "./find";
import { createRowKeeper, nativeScrollAnchoring, type RowKeeper, settleMs } from "./keepVisibleRow";
import { mediaMessages, nextVoiceNote, viewerItems } from "./media";
import { ScrollBeforeDraw } from "./ScrollBeforeDraw";
import { beginningText, findPlaceholder, jumpLabel, missingTargetText } from "./texts";
import { dividerFor, needsOlderPage, type UnreadSnapshot } from "./unread";
import {
  type ReadingRequests,
  serviceReading,
  useGroupRead,
  useSeenReporting,
  useWindowFocused,
} from "./useReading";
import {
  extendNewer,
  extendOlder,
  latestSpan,
  openingSpan,
  type RenderWindow,
  resolveWindow,
  type Span,
  spanAround,
  windowOf,
} from "./window";
import "./conversation.css";

/**
 * Whether the engine itself scrolled the area back from `from` to the end of content that got
 * shorter, as it does when rows go from above the view and fewer come below.
 */
function pulledBack(el: HTMLElement, from: number): boolean {
  return el.scrollTop < from - 0.5 && el.scrollTop >= el.scrollHeight - el.clientHeight - 1;
}

/** Closer than this to the bottom counts as at the bottom. */
const bottomSlack = 48;
/** Closer than this to either end grows the window or loads a page. */
const edgeSlack = 120;
const highlightMs = 4000;
const interactionKeys = new Set(["PageUp", "PageDown", "Home", "End", "ArrowUp", "ArrowDown", " "]);

/** What the view reaches outside itself; tests give their own. */
export interface ConversationDeps {
  prepareOnOpen: (groupId: number, targetId: number | null) => void;
  wasFetchedThisSession: (key: readonly unknown[]) => boolean;
  marker: OpenConversationStore;
  reading: ReadingRequests;
}

export const serviceDeps: ConversationDeps = {
  prepareOnOpen: sharedPrepareOnOpen,
  wasFetchedThisSession: sharedWasFetched,
  marker: sharedMarker,
  reading: serviceReading,
};

export interface ConversationViewProps {
  groupId: number;
  targetId: number | null;
  /** Opens this conversation anew around a message that is not loaded. */
  reopenAt: (messageId: number) => void;
  deps?: ConversationDeps;
}

type Anchor = { id: number; offset: number } | { fromBottom: number };

const rowOf = (id: number) => document.getElementById(`message-${id}`);

function reducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function isControl(el: EventTarget | null): boolean {
  return (
    el instanceof HTMLElement &&
    (el.isContentEditable || el.closest("input, textarea, select, button, a, [role=button]") !== null)
  );
}

/**
 * One group's conversation: a bounded window of its loaded messages with the unread divider,
 * following the newest while at the bottom, read reporting, find, and the composer.
 */
export function ConversationView({ groupId, targetId, reopenAt, deps = serviceDeps }: ConversationViewProps) {
  const client = useQueryClient();
  // Once, before the conversation is read, so a cache that cannot show this opening is dropped.
  useState(() => deps.prepareOnOpen(groupId, targetId));

  const me = useMe();
  const myId = me.data?.user.id ?? null;
  const conv = useInfiniteQuery(conversationQuery(groupId, targetId));
  const groups = useInfiniteQuery(groupsQuery(""));
  const listed = useMemo(() => allGroups(groups.data).find((g) => g.id === groupId), [groups.data, groupId]);
  const single = useQuery(groupQuery(groupId, needsGroupQuery(groups, groupId)));
  const group = listed ?? single.data ?? null;
  const outbox = useOutbox(groupId);

  const messages = useMemo(() => flattenConversation(conv.data as ConversationData | undefined), [conv.data]);
  const ids = useMemo(() => messages.map((m) => m.id), [messages]);
  const n = ids.length;
  const newestId = ids[n - 1] ?? null;

  const areaRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);

  // --- view state ---
  const [win, setWin] = useState<RenderWindow | null>(null);
  const [atBottom, setAtBottomState] = useState(true);
  const [far, setFar] = useState(false);
  const [newCount, setNewCount] = useState(0);
  const [snapshot, setSnapshot] = useState<UnreadSnapshot | null>(null);
  const [dividerId, setDividerId] = useState<number | null>(null);
  const [highlight, setHighlight] = useState<number | null>(targetId);
  const [highlightRun, setHighlightRun] = useState(0);
  const [findOpen, setFindOpen] = useState(false);
  const [findQuery, setFindQuery] = useState("");
  const [findCurrent, setFindCurrent] = useState<number | null>(null);
  const [findFocus, setFindFocus] = useState(0);
  const [reply, setReply] = useState<ChatMessage | null>(null);
  const [editing, setEditing] = useState<ChatMessage | null>(null);
  const [viewerAt, setViewerAt] = useState<number | null>(null);
  const [dropping, setDropping] = useState(false);
  const [reloading, setReloading] = useState(false);
  const [, setDrawTick] = useState(0);

  const interacted = useRef(false);
  const positioned = useRef(false);
  const lastNewest = useRef<number | null>(null);
  const expectingNewer = useRef(false);
  const extendWhenOlderArrives = useRef(false);
  const anchor = useRef<Anchor | null>(null);
  const keeper = useRef<RowKeeper | null>(null);
  // The scroll position just before a draw that puts a row back; reading it costs a layout.
  const beforeDraw = useRef<number | null>(null);
  const readBeforeDraw = useCallback(
    () => (anchor.current && "id" in anchor.current ? (areaRef.current?.scrollTop ?? null) : null),
    [],
  );
  const onDraw = useCallback((scrollTop: number | null) => {
    beforeDraw.current = scrollTop;
  }, []);
  const settling = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(settling.current), []);
  const afterDraw = useRef<(() => void)[]>([]);
  const previousSpan = useRef<Span | null>(null);
  const targetSeen = useRef(false);
  const atBottomRef = useRef(true);
  const findOpenRef = useRef(false);
  findOpenRef.current = findOpen;

  const atLatestPage = conv.data !== undefined && !conv.hasNextPage;
  const span = win ? resolveWindow(ids, win, atBottom, previousSpan.current) : null;
  previousSpan.current = span;
  const atEnd = span !== null && n > 0 && span.end >= n - 1;
  const atLatest = atEnd && atLatestPage;
  const drawStart = span?.start ?? 0;
  const drawEnd = span ? span.end : -1;
  const drawn = useMemo(() => messages.slice(drawStart, drawEnd + 1), [messages, drawStart, drawEnd]);
  if (targetId !== null && ids.includes(targetId)) targetSeen.current = true;

  const state = useRef({ ids, span, atEnd, atLatest, conv, n });
  state.current = { ids, span, atEnd, atLatest, conv, n };

  // A cut window is kept as cut, so the next change starts from what is drawn.
  useEffect(() => {
    if (!win || !span || n === 0) return;
    const next = windowOf(ids, span);
    if (next.first !== win.first || next.last !== win.last) setWin(next);
  }, [win, span, ids, n]);

  const setAtBottom = useCallback(
    (value: boolean) => {
      atBottomRef.current = value;
      setAtBottomState(value);
      deps.marker.setAtBottom(value);
    },
    [deps.marker],
  );

  // --- reading ---
  const messagesKey = queryKeys.messages(groupId);
  const groupsKey = queryKeys.groups("");
  const convFresh = conv.data !== undefined && deps.wasFetchedThisSession(messagesKey);
  const listFresh = groups.data !== undefined && deps.wasFetchedThisSession(groupsKey);
  const focused = useWindowFocused();
  const live = focused && convFresh && snapshot?.fresh === true;
  const checkSeen = useSeenReporting({ groupId, live, drawn, myId, area: areaRef, requests: deps.reading });
  useGroupRead({
    groupId,
    live,
    atBottom,
    atLatest,
    unreadCount: group?.unread_count ?? 0,
    requests: deps.reading,
  });

  // The open-conversation marker names this group while the view is open.
  useEffect(() => {
    deps.marker.open(groupId);
    deps.marker.setAtBottom(true);
    return () => deps.marker.close(groupId);
  }, [deps.marker, groupId]);

  const runAfterDraw = useCallback((run: () => void) => {
    afterDraw.current.push(run);
    setDrawTick((t) => t + 1);
  }, []);

  // --- scrolling primitives ---
  const scrollToBottom = useCallback((smooth: boolean) => {
    const el = areaRef.current;
    if (!el) return;
    const top = el.scrollHeight;
    if (smooth && !reducedMotion() && typeof el.scrollTo === "function")
      el.scrollTo({ top, behavior: "smooth" });
    else el.scrollTop = top;
    keeper.current?.hold();
  }, []);

  const measure = useCallback(() => {
    const el = areaRef.current;
    if (!el) return;
    const distance = el.scrollHeight - el.scrollTop - el.clientHeight;
    setFar(distance > el.clientHeight);
    const bottom = distance < bottomSlack && state.current.atLatest;
    if (bottom !== atBottomRef.current) setAtBottom(bottom);
    if (bottom) setNewCount(0);
  }, [setAtBottom]);

  const centreRow = useCallback((id: number) => {
    const el = areaRef.current;
    const row = rowOf(id);
    if (!el || !row) return;
    const box = el.getBoundingClientRect();
    const r = row.getBoundingClientRect();
    el.scrollTop += r.top - box.top - (el.clientHeight - r.height) / 2;
    keeper.current?.hold();
  }, []);

  /** Remembers where the first visible row is, to put it back after the window changes. */
  const holdAnchor = useCallback(() => {
    const el = areaRef.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    for (const row of el.querySelectorAll<HTMLElement>("[id^='message-']")) {
      const r = row.getBoundingClientRect();
      if (r.bottom > box.top) {
        anchor.current = { id: Number(row.id.slice(8)), offset: r.top - box.top };
        return;
      }
    }
    anchor.current = { fromBottom: el.scrollHeight - el.scrollTop };
  }, []);

  const moveWindow = useCallback(
    (next: Span) => {
      const { ids } = state.current;
      holdAnchor();
      setWin(windowOf(ids, next));
    },
    [holdAnchor],
  );

  // After every draw: put the anchored row back, then run what waited for the rows.
  useLayoutEffect(() => {
    const el = areaRef.current;
    const held = anchor.current;
    const from = beforeDraw.current;
    beforeDraw.current = null;
    if (el && held) {
      anchor.current = null;
      if (!("id" in held)) el.scrollTop = el.scrollHeight - held.fromBottom;
      else {
        // The kept row follows every row that came or went above it, and any that changed height,
        // from where the member was just before the draw; without one still drawn, the first
        // visible row goes back where it was.
        const start = from !== null && pulledBack(el, from) ? from : undefined;
        const row = (keeper.current?.keep(start) ?? null) === null ? rowOf(held.id) : null;
        if (row)
          el.scrollTop += row.getBoundingClientRect().top - el.getBoundingClientRect().top - held.offset;
      }
    }
    const waiting = afterDraw.current;
    afterDraw.current = [];
    for (const run of waiting) run();
    // A draw that placed the view itself is where to stay; any other keeps the row in view where
    // it was, whatever changed above it (an edge note, a reaction, the divider).
    if (held || waiting.length > 0 || !positioned.current || atBottomRef.current) keeper.current?.hold();
    else keeper.current?.keep();
  });

  // --- highlight ---
  const flash = useCallback((id: number) => {
    setHighlight(null);
    requestAnimationFrame(() => {
      setHighlight(id);
      setHighlightRun((r) => r + 1);
    });
  }, []);
  // biome-ignore lint/correctness/useExhaustiveDependencies: every new highlight runs its own clock.
  useEffect(() => {
    if (highlight === null) return;
    const timer = setTimeout(() => {
      if (!findOpenRef.current) setHighlight(null);
    }, highlightMs);
    return () => clearTimeout(timer);
  }, [highlight, highlightRun]);

  // --- first window and first position ---
  const placeFirst = useCallback(
    (divider: number | null) => {
      const { ids, n } = state.current;
      if (n === 0) return;
      const target = targetId !== null ? ids.indexOf(targetId) : -1;
      const at = target >= 0 ? target : divider !== null ? ids.indexOf(divider) : -1;
      const first = at >= 0 ? openingSpan(n, at) : latestSpan(n);
      positioned.current = false;
      setWin(windowOf(ids, first));
      runAfterDraw(() => {
        const el = areaRef.current;
        lastNewest.current = state.current.ids.at(-1) ?? null;
        positioned.current = true;
        if (!el) return;
        if (target >= 0 && targetId !== null) {
          centreRow(targetId);
          flash(targetId);
          measure();
        } else if (divider !== null && document.getElementById("unread-divider")) {
          const line = document.getElementById("unread-divider") as HTMLElement;
          el.scrollTop += line.getBoundingClientRect().top - el.getBoundingClientRect().top - bottomSlack;
          measure();
        } else {
          scrollToBottom(false);
        }
      });
    },
    [targetId, runAfterDraw, centreRow, flash, measure, scrollToBottom],
  );

  // --- unread snapshot ---
  useEffect(() => {
    if (snapshot?.fresh) return;
    if (conv.data === undefined || conv.isLoading || groups.isLoading) return;
    if (!snapshot) {
      const count = group?.unread_count ?? 0;
      setSnapshot({ count, fresh: false });
      setDividerId(dividerFor(messages, myId, count));
      return;
    }
    if (!convFresh || !(listFresh || !groups.isLoading)) return;
    const count = (listFresh ? listed?.unread_count : undefined) ?? single.data?.unread_count ?? 0;
    const inputs = {
      targetGiven: targetId !== null,
      count,
      messages,
      myId,
      hasOlder: conv.hasPreviousPage,
      olderFailed: conv.isFetchPreviousPageError,
      pagesLoaded: conv.data.pages.length,
    };
    if (conv.isFetchingPreviousPage) return;
    if (needsOlderPage(inputs)) {
      void conv.fetchPreviousPage();
      return;
    }
    const divider = dividerFor(messages, myId, count);
    setSnapshot({ count, fresh: true });
    setDividerId(divider);
    if (!interacted.current || targetId !== null) placeFirst(divider);
  }, [
    snapshot,
    conv.data,
    conv.isLoading,
    conv.hasPreviousPage,
    conv.isFetchPreviousPageError,
    conv.isFetchingPreviousPage,
    conv.fetchPreviousPage,
    groups.isLoading,
    group,
    listed,
    single.data,
    convFresh,
    listFresh,
    messages,
    myId,
    targetId,
    placeFirst,
  ]);

  // The first window, once something is known of the unread messages.
  useEffect(() => {
    if (snapshot && n > 0 && win === null) placeFirst(dividerId);
  }, [snapshot, n, win, dividerId, placeFirst]);

  // --- new arrivals ---
  useEffect(() => {
    if (!positioned.current || newestId === null || newestId === lastNewest.current) return;
    const before = lastNewest.current;
    lastNewest.current = newestId;
    if (expectingNewer.current) {
      expectingNewer.current = false;
      return;
    }
    const at = before === null ? -1 : ids.indexOf(before);
    const arrived = at < 0 ? 1 : n - 1 - at;
    if (atBottomRef.current && state.current.atLatest) scrollToBottom(true);
    else if ((messages[n - 1] as ChatMessage).user.id !== myId) setNewCount((c) => c + arrived);
  }, [newestId, ids, n, messages, myId, scrollToBottom]);

  // A send in progress keeps the newest in view.
  const outboxCount = outbox.length;
  useEffect(() => {
    if (outboxCount > 0) scrollToBottom(true);
  }, [outboxCount, scrollToBottom]);
  useEffect(() => {
    if (atBottom && outboxCount > 0) scrollToBottom(true);
  }, [atBottom, outboxCount, scrollToBottom]);

  // Pictures that finish loading and a growing composer never push the newest out of view.
  useEffect(() => {
    const el = areaRef.current;
    const content = contentRef.current;
    if (!el || !content || typeof ResizeObserver === "undefined") return;
    if (!nativeScrollAnchoring && keeper.current?.area !== el)
      keeper.current = createRowKeeper(el, content.getElementsByClassName("qm-row"));
    const observer = new ResizeObserver(() => {
      if (atBottomRef.current && positioned.current) scrollToBottom(false);
      else if (positioned.current && !anchor.current) keeper.current?.keep();
      checkSeen();
    });
    observer.observe(el);
    observer.observe(content);
    return () => observer.disconnect();
  });

  // When an older page asked for by scrolling arrives, the window reaches into it.
  useEffect(() => {
    if (!extendWhenOlderArrives.current || !span || conv.isFetchingPreviousPage) return;
    extendWhenOlderArrives.current = false;
    if (span.start > 0) moveWindow(extendOlder(span));
  }, [span, conv.isFetchingPreviousPage, moveWindow]);

  const loadOlder = useCallback(() => {
    extendWhenOlderArrives.current = true;
    void state.current.conv.fetchPreviousPage();
  }, []);

  // --- scrolling ---
  const onScroll = useCallback(() => {
    checkSeen();
    const kept = keeper.current;
    if (kept) {
      kept.scrolled();
      // Once the member stops, the row kept becomes the first one in view.
      clearTimeout(settling.current);
      settling.current = setTimeout(() => {
        if (positioned.current && !anchor.current && !atBottomRef.current) kept.keep();
      }, settleMs + 20);
    }
    if (!positioned.current || anchor.current) return;
    kept?.keep();
    const el = areaRef.current;
    const { span, atEnd, atLatest, conv, n } = state.current;
    if (!el || !span) return;
    measure();
    const distance = el.scrollHeight - el.scrollTop - el.clientHeight;
    if (distance < edgeSlack && !atLatest) {
      if (atEnd) {
        if (conv.hasNextPage && !conv.isFetchingNextPage && !conv.isFetchNextPageError) {
          expectingNewer.current = true;
          void conv.fetchNextPage().then((r) => {
            if (r.isError) expectingNewer.current = false;
          });
        }
      } else moveWindow(extendNewer(n, span));
      return;
    }
    if (el.scrollTop < edgeSlack) {
      if (span.start > 0) moveWindow(extendOlder(span));
      else if (conv.hasPreviousPage && !conv.isFetchingPreviousPage && !conv.isFetchPreviousPageError)
        loadOlder();
    }
  }, [measure, moveWindow, loadOlder, checkSeen]);

  // --- jumping ---
  const jumpToLatest = useCallback(async () => {
    const latestWindow = () => {
      const data = client.getQueryData<ConversationData>(messagesKey);
      const all = flattenConversation(data).map((m) => m.id);
      if (all.length > 0) setWin(windowOf(all, latestSpan(all.length)));
      runAfterDraw(() => scrollToBottom(true));
    };
    if (!state.current.conv.hasNextPage) {
      latestWindow();
      return;
    }
    setReloading(true);
    expectingNewer.current = true;
    try {
      await reloadLatest(groupId, client);
      latestWindow();
    } catch (error) {
      expectingNewer.current = false;
      toast.error(errorText(error, "Could not load the latest messages."));
    } finally {
      setReloading(false);
    }
  }, [client, groupId, messagesKey, runAfterDraw, scrollToBottom]);

  const scrollToMessage = useCallback(
    (id: number) => {
      const { ids, span, n } = state.current;
      const at = ids.indexOf(id);
      if (at < 0 || !span) return;
      setAtBottom(false);
      if (at < span.start || at > span.end) {
        setWin(windowOf(ids, spanAround(n, at)));
        runAfterDraw(() => centreRow(id));
      } else centreRow(id);
    },
    [setAtBottom, runAfterDraw, centreRow],
  );

  const jumpToQuote = useCallback(
    (id: number) => {
      interacted.current = true;
      if (!state.current.ids.includes(id)) {
        reopenAt(id);
        return;
      }
      scrollToMessage(id);
      flash(id);
    },
    [reopenAt, scrollToMessage, flash],
  );

  // --- find ---
  const matches = useMemo(
    () => (findOpen ? findMatches(messages, findQuery) : []),
    [findOpen, messages, findQuery],
  );
  const goToMatch = useCallback(
    (index: number | null, list: readonly number[]) => {
      setFindCurrent(index);
      const id = index === null ? undefined : list[index];
      if (id === undefined) return;
      scrollToMessage(id);
      setHighlight(id);
      setHighlightRun((r) => r + 1);
    },
    [scrollToMessage],
  );
  // A new query, or a snapshot taken, starts again at the newest match.
  // biome-ignore lint/correctness/useExhaustiveDependencies: only these changes restart the search.
  useEffect(() => {
    if (!findOpen) return;
    goToMatch(matches.length > 0 ? matches.length - 1 : null, matches);
  }, [findQuery, snapshot?.fresh, findOpen]);

  useEffect(() => {
    function onFind(e: Event) {
      e.preventDefault();
      interacted.current = true;
      setFindOpen(true);
      setFindFocus((f) => f + 1);
    }
    window.addEventListener("qm:find", onFind);
    return () => window.removeEventListener("qm:find", onFind);
  }, []);

  const closeFind = () => {
    setFindOpen(false);
    setFindQuery("");
    setFindCurrent(null);
    setHighlight(null);
  };
  const step = (next: number | null) => {
    interacted.current = true;
    goToMatch(next, matches);
  };

  // --- sending ---
  const afterSend = useCallback(() => {
    setReply(null);
    if (!state.current.atLatest) void jumpToLatest();
    else runAfterDraw(() => scrollToBottom(true));
    setAtBottom(true);
  }, [jumpToLatest, runAfterDraw, scrollToBottom, setAtBottom]);

  const sendFiles = (files: File[]) => {
    try {
      const queued = enqueueFiles(groupId, files, "", reply ? replySnapshotOf(reply) : null);
      if (queued > 0) afterSend();
    } catch (error) {
      if (error instanceof SendsPausedError) toast.info(error.message);
      else throw error;
    }
  };

  const media = useMemo(() => mediaMessages(messages), [messages]);
  const loaded = useRef(messages);
  loaded.current = messages;
  // The player asks this group's open view what follows a note that ended.
  useEffect(
    () =>
      voicePlayer.setNextResolver((group, afterId) =>
        group === groupId ? nextVoiceNote(loaded.current, afterId) : null,
      ),
    [groupId],
  );
  // The blocked member's messages go at once; the refetch that follows confirms it.
  const moderation = useModerationActions({
    onBlocked: (memberId) => applyBlockedSet((id) => id === memberId),
  });
  const { askBlock } = moderation;
  const rowActions = useMemo<RowActions>(
    () => ({
      ...timelineRowActions(groupId, myId ?? 0),
      reply: (m) => {
        setReply(m);
        setEditing(null);
      },
      jumpTo: jumpToQuote,
      openMedia: (m) => {
        const at = media.findIndex((x) => x.id === m.id);
        if (at < 0) return;
        voicePlayer.pause();
        setViewerAt(at);
      },
      openProfile: (member, opener) => openProfileCard(member as MemberSummary, opener),
      voiceNote: (m, trailing) => (
        <VoiceNote
          message={m}
          groupId={groupId}
          mine={myId !== null && m.user.id === myId}
          trailing={trailing}
        />
      ),
      edit: (m) => {
        setEditing(m);
        setReply(null);
      },
      closeEdit: () => setEditing(null),
      copyText: (text, what) => void copyText(text, what),
      saveMedia: (m) => {
        if (m.media_url) void saveMedia(m.media_url);
      },
      copyImage: (m) => {
        if (m.media_url) void copyImage(m.media_url);
      },
      block: askBlock,
      retry: (id) => {
        try {
          retryEntry(id);
        } catch (error) {
          if (error instanceof SendsPausedError) toast.info(error.message);
          else throw error;
        }
      },
      remove: (id) => removeEntry(id),
    }),
    [groupId, myId, jumpToQuote, media, askBlock],
  );

  // --- interaction ---
  const onWheel = () => {
    interacted.current = true;
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) interacted.current = true;
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (interactionKeys.has(e.key) && !isControl(e.target)) interacted.current = true;
  };

  // --- drag and drop ---
  const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");
  const dropHandlers = {
    onDragEnter: (e: DragEvent<HTMLDivElement>) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      setDropping(true);
    },
    onDragOver: (e: DragEvent<HTMLDivElement>) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      if (!dropping) setDropping(true);
    },
    onDragLeave: (e: DragEvent<HTMLDivElement>) => {
      const to = e.relatedTarget;
      if (!(to instanceof Node) || !e.currentTarget.contains(to)) setDropping(false);
    },
    onDrop: (e: DragEvent<HTMLDivElement>) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      setDropping(false);
      const files = Array.from(e.dataTransfer.files);
      if (files.length > 0) sendFiles(files);
    },
  };

  // --- what is shown ---
  const name = group?.name ?? null;
  const firstLoad = conv.isLoading;
  const showJump = !firstLoad && conv.data !== undefined && (far || newCount > 0 || (!atLatest && !atBottom));
  const missingTarget =
    targetId !== null &&
    convFresh &&
    (conv.data?.pages.some((p) => p.missingTarget) === true ||
      (snapshot?.fresh === true && !targetSeen.current && !ids.includes(targetId)));
  const startsAtFirst = span !== null && span.start === 0;
  const olderExist = conv.hasPreviousPage || (span !== null && span.start > 0);

  let top: React.ReactNode = null;
  if (conv.isFetchingPreviousPage) top = <Spinner />;
  else if (conv.isFetchPreviousPageError && startsAtFirst)
    top = (
      <p className="qm-convo-edge">
        Couldn't load older messages.{" "}
        <button type="button" className="qm-convo-link" onClick={loadOlder}>
          Try again
        </button>
      </p>
    );
  else if (olderExist) top = <p className="qm-convo-edge">Scroll up for older messages</p>;
  else if (n > 0) top = <p className="qm-convo-edge">{beginningText(name)}</p>;

  let bottom: React.ReactNode = null;
  if (!atLatest && n > 0) {
    if (conv.isFetchingNextPage) bottom = <Spinner />;
    else if (conv.isFetchNextPageError && atEnd)
      bottom = (
        <p className="qm-convo-edge">
          Couldn't load newer messages.{" "}
          <button
            type="button"
            className="qm-convo-link"
            onClick={() => {
              expectingNewer.current = true;
              void conv.fetchNextPage();
            }}
          >
            Try again
          </button>
        </p>
      );
    else bottom = <p className="qm-convo-edge">Scroll down for newer messages</p>;
  }

  return (
    <div className="qm-convo" {...dropHandlers}>
      {missingTarget && (
        <p className="qm-convo-notice" role="status">
          {missingTargetText}
        </p>
      )}
      {findOpen && (
        <FindBar
          query={findQuery}
          onQuery={setFindQuery}
          placeholder={findPlaceholder(name)}
          status={findStatus(findQuery, matches.length, findCurrent)}
          hasMatches={matches.length > 0}
          onOlder={() => step(olderMatch(matches.length, findCurrent))}
          onNewer={() => step(newerMatch(matches.length, findCurrent))}
          onClose={closeFind}
          focusRequest={findFocus}
          canSearchOlder={conv.hasPreviousPage}
          loadingOlder={conv.isFetchingPreviousPage}
          onSearchOlder={() => void conv.fetchPreviousPage()}
        />
      )}
      <div className="qm-convo-body">
        <div
          ref={areaRef}
          className="qm-convo-scroll"
          // biome-ignore lint/a11y/noNoninteractiveTabindex: the conversation scrolls by keyboard too.
          tabIndex={0}
          aria-label="Messages"
          role="log"
          onScroll={onScroll}
          onWheel={onWheel}
          onPointerDown={onPointerDown}
          onKeyDown={onKeyDown}
        >
          <div ref={contentRef} className="qm-convo-content">
            {firstLoad && (
              <div className="qm-convo-edge">
                <Spinner />
              </div>
            )}
            {conv.isError && n === 0 && (
              <ErrorBlock message={errorText(conv.error)} retry={() => void conv.refetch()} />
            )}
            {top}
            {!firstLoad && !conv.isError && n === 0 && outbox.length === 0 && (
              <div className="qm-convo-empty">
                <p className="qm-convo-empty-title">No messages yet</p>
                <p className="qm-convo-empty-body">Say hello. You'll be the first.</p>
              </div>
            )}
            {(drawn.length > 0 || (atLatest && outbox.length > 0) || (n === 0 && outbox.length > 0)) && (
              <ScrollBeforeDraw read={readBeforeDraw} onDraw={onDraw}>
                <ConversationRows
                  myId={myId}
                  messages={drawn}
                  dividerId={dividerId}
                  highlightId={highlight}
                  outbox={atLatest || n === 0 ? outbox : []}
                  actions={rowActions}
                  editingId={editing?.id ?? null}
                />
              </ScrollBeforeDraw>
            )}
            {bottom}
          </div>
        </div>
        {showJump && (
          <button
            type="button"
            className="qm-convo-jump"
            aria-label={jumpLabel(newCount)}
            title="Jump to latest"
            disabled={reloading}
            onClick={() => {
              interacted.current = true;
              setNewCount(0);
              if (state.current.atLatest) scrollToBottom(true);
              else void jumpToLatest();
            }}
          >
            {reloading ? <Spinner /> : <ArrowDown />}
            {newCount > 0 && (
              <span className="qm-convo-jump-badge">
                <CountBadge count={newCount} />
              </span>
            )}
          </button>
        )}
        {dropping && (
          <div className="qm-convo-drop" aria-hidden="true">
            <p className="qm-convo-drop-title">Drop to send</p>
            <p className="qm-convo-drop-body">Images and videos</p>
          </div>
        )}
      </div>
      <ChatComposer
        groupId={groupId}
        groupName={name}
        myId={myId}
        messages={messages}
        replyTo={reply}
        onCancelReply={() => setReply(null)}
        editing={editing}
        onEdit={(m) => {
          setEditing(m);
          setReply(null);
        }}
        onCancelEdit={() => setEditing(null)}
        onSent={afterSend}
        autofocus={targetId === null}
        voiceRecorder={voiceRecorder}
      />
      <MediaViewer items={viewerItems(media)} index={viewerAt} onClose={() => setViewerAt(null)} />
      {moderation.dialog}
    </div>
  );
}

function ArrowDown() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      <path
        d="M12 5v14M6 13l6 6 6-6"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
      />
    </svg>
  );
}
