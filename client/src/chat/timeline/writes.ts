// Every change of cached chat data goes through here. A write of one message copies only its page
// and the entry's page list, never the whole conversation, so realtime traffic stays cheap in long
// conversations.
import type { InfiniteData, QueryClient } from "@tanstack/react-query";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { PageEnvelope } from "../../foundation/model/records";
import type { ChatGroup, ChatMessage, MessagesPage } from "../model/records";
import { type ConversationData, isAtLatest } from "./pages";

export type GroupsData = InfiniteData<PageEnvelope<ChatGroup>, number>;

export type InsertResult = "uncached" | "duplicate" | "detached" | "added";

export type MessageChange = (message: ChatMessage) => ChatMessage;

/** Blocked member ids, as a set or a test. */
export type Blocked = ReadonlySet<number> | ((memberId: number) => boolean);

/** The same message deleted for everyone: nothing of its content is kept. */
export function tombstone(message: ChatMessage): ChatMessage {
  return {
    ...message,
    is_deleted: true,
    content: null,
    media_url: null,
    thumbnail_url: null,
    transcript: null,
    waveform: null,
    link_preview: null,
    reply_to: null,
    reactions: [],
  };
}

function isConversation(data: unknown): data is ConversationData {
  return typeof data === "object" && data !== null && Array.isArray((data as ConversationData).pages);
}

function isGroups(data: unknown): data is GroupsData {
  return typeof data === "object" && data !== null && Array.isArray((data as GroupsData).pages);
}

export function createTimelineWrites(client: QueryClient) {
  // Where each message of a cached conversation is: id → page index. Kept per data object and
  // carried over to the data a write stores, so no write has to search the conversation.
  const indexes = new WeakMap<ConversationData, Map<number, number>>();
  let stopPlayback: ((messageId: number) => void) | null = null;

  function indexOf(data: ConversationData): Map<number, number> {
    let index = indexes.get(data);
    if (!index) {
      index = new Map();
      for (let p = 0; p < data.pages.length; p++) {
        for (const m of data.pages[p]?.messages ?? []) index.set(m.id, p);
      }
      indexes.set(data, index);
    }
    return index;
  }

  function conversation(groupId: number): ConversationData | undefined {
    const data = client.getQueryData(queryKeys.messages(groupId));
    return isConversation(data) ? data : undefined;
  }

  function store(
    groupId: number,
    before: ConversationData,
    after: ConversationData,
    index?: Map<number, number>,
  ) {
    // Structural sharing would compare every page and entry on each write (and list each array's
    // keys to do so); the writes here keep what did not change themselves. An entry restored from
    // the offline copy has no view yet to turn it off.
    const query = client.getQueryCache().find({ queryKey: queryKeys.messages(groupId), exact: true });
    if (query && query.options.structuralSharing !== false) {
      query.setOptions({ ...query.options, structuralSharing: false });
    }
    const stored = client.setQueryData<ConversationData>(queryKeys.messages(groupId), after);
    indexes.delete(before);
    if (index && stored) indexes.set(stored, index);
  }

  function insertMessage(groupId: number, message: ChatMessage): InsertResult {
    const data = conversation(groupId);
    const last = data?.pages.at(-1);
    if (!data || !last) return "uncached";
    const index = indexOf(data);
    if (index.has(message.id)) return "duplicate";
    if (last.hasMoreAfter) return "detached";
    const at = data.pages.length - 1;
    const pages = data.pages.slice();
    pages[at] = { ...last, messages: [...last.messages, message] };
    index.set(message.id, at);
    store(groupId, data, { ...data, pages }, index);
    return "added";
  }

  function findMessage(groupId: number, id: number): ChatMessage | undefined {
    const data = conversation(groupId);
    if (!data) return undefined;
    const at = indexOf(data).get(id);
    return at === undefined ? undefined : data.pages[at]?.messages.find((m) => m.id === id);
  }

  function mapMessages(groupId: number, change: MessageChange): void {
    const data = conversation(groupId);
    if (!data) return;
    let sameIds = true;
    let changed = false;
    const pages = data.pages.map((page) => {
      let pageChanged = false;
      const messages = page.messages.map((m) => {
        const next = change(m);
        if (next === m) return m;
        pageChanged = true;
        if (next.id !== m.id) sameIds = false;
        return next;
      });
      if (!pageChanged) return page;
      changed = true;
      return { ...page, messages };
    });
    if (changed) store(groupId, data, { ...data, pages }, sameIds ? indexOf(data) : undefined);
  }

  function mapGroupEntries(change: (group: ChatGroup) => ChatGroup): void {
    for (const [key, data] of client.getQueriesData({ queryKey: ["groups"] })) {
      if (!isGroups(data)) continue;
      let changed = false;
      const pages = data.pages.map((page) => {
        let pageChanged = false;
        const groups = page.data.map((g) => {
          const next = change(g);
          if (next !== g) pageChanged = true;
          return next;
        });
        if (!pageChanged) return page;
        changed = true;
        return { ...page, data: groups };
      });
      if (changed) client.setQueryData<GroupsData>(key, { ...data, pages });
    }
  }

  function updateGroup(groupId: number, change: (group: ChatGroup) => ChatGroup): void {
    mapGroupEntries((g) => (g.id === groupId ? change(g) : g));
  }

  function updateMessage(groupId: number, id: number, change: MessageChange): void {
    const data = conversation(groupId);
    if (data) {
      const index = indexOf(data);
      const at = index.get(id);
      const page = at === undefined ? undefined : data.pages[at];
      const i = page ? page.messages.findIndex((m) => m.id === id) : -1;
      const old = page?.messages[i];
      if (at !== undefined && page && old) {
        const next = change(old);
        if (next !== old) {
          const messages = page.messages.slice();
          messages[i] = next;
          const pages = data.pages.slice();
          pages[at] = { ...page, messages };
          store(groupId, data, { ...data, pages }, next.id === id ? index : undefined);
        }
      }
    }
    updateGroup(groupId, (g) =>
      g.latest_message?.id === id ? { ...g, latest_message: change(g.latest_message) } : g,
    );
    const group = client.getQueryData<ChatGroup>(queryKeys.group(groupId));
    if (group?.latest_message?.id === id) {
      client.setQueryData<ChatGroup>(queryKeys.group(groupId), {
        ...group,
        latest_message: change(group.latest_message),
      });
    }
  }

  /** The service's copy wins, except for the member's read state the cache already knows. */
  function mergeServerCopy(groupId: number, message: ChatMessage): void {
    updateMessage(groupId, message.id, (cached) => ({
      ...message,
      is_read: cached.is_read ?? message.is_read,
      read_at: cached.read_at ?? message.read_at,
    }));
  }

  function applyDeletion(groupId: number, id: number): void {
    stopPlayback?.(id);
    updateMessage(groupId, id, tombstone);
    mapMessages(groupId, (m) =>
      m.reply_to?.id === id && !m.reply_to.is_deleted
        ? {
            ...m,
            reply_to: {
              ...m.reply_to,
              is_deleted: true,
              content: null,
              media_url: null,
              thumbnail_url: null,
            },
          }
        : m,
    );
  }

  /** Keeps the cached conversation only when it can show what is being opened. */
  function prepareOnOpen(groupId: number, targetId: number | null | undefined): void {
    const data = conversation(groupId);
    if (!data) return;
    const keep = targetId !== null && targetId !== undefined ? indexOf(data).has(targetId) : isAtLatest(data);
    if (!keep) client.removeQueries({ queryKey: queryKeys.messages(groupId), exact: true });
  }

  function applyBlockedSet(blocked: Blocked): void {
    if (typeof blocked !== "function" && blocked.size === 0) return;
    const isBlocked = typeof blocked === "function" ? blocked : (id: number) => blocked.has(id);
    const fromBlocked = (m: ChatMessage) =>
      isBlocked(m.user.id) || (m.user_id !== null && isBlocked(m.user_id));

    for (const [key, data] of client.getQueriesData({ queryKey: ["messages"] })) {
      if (!isConversation(data)) continue;
      let changed = false;
      const pages = data.pages.map((page): MessagesPage => {
        let pageChanged = false;
        const messages: ChatMessage[] = [];
        for (const m of page.messages) {
          if (fromBlocked(m)) {
            pageChanged = true;
            continue;
          }
          const quoted = m.reply_to?.user?.id;
          if (quoted !== undefined && isBlocked(quoted)) {
            pageChanged = true;
            messages.push({ ...m, reply_to: null });
          } else messages.push(m);
        }
        if (!pageChanged) return page;
        changed = true;
        return { ...page, messages };
      });
      if (changed) client.setQueryData<ConversationData>(key, { ...data, pages });
    }

    const shown = client
      .getQueriesData({ queryKey: ["groups"] })
      .some(
        ([, data]) =>
          isGroups(data) &&
          data.pages.some((p) => p.data.some((g) => g.latest_message && fromBlocked(g.latest_message))),
      );
    if (shown) void client.invalidateQueries({ queryKey: ["groups"] });
  }

  return {
    insertMessage,
    findMessage,
    mapMessages,
    updateMessage,
    mergeServerCopy,
    applyDeletion,
    updateGroup,
    prepareOnOpen,
    applyBlockedSet,
    /** The voice-note player registers how to stop a message it is playing. */
    setPlaybackStopper(stop: ((messageId: number) => void) | null): void {
      stopPlayback = stop;
    },
  };
}

export type TimelineWrites = ReturnType<typeof createTimelineWrites>;

export const timelineWrites: TimelineWrites = createTimelineWrites(queryClient);
export const {
  insertMessage,
  findMessage,
  mapMessages,
  updateMessage,
  mergeServerCopy,
  applyDeletion,
  updateGroup,
  prepareOnOpen,
  applyBlockedSet,
  setPlaybackStopper,
} = timelineWrites;
