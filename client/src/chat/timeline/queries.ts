// The chat entries of the query cache and how each one loads.
import { infiniteQueryOptions, type QueryClient, queryOptions } from "@tanstack/react-query";
import { ApiError } from "../../foundation/api/errors";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import { nextPage } from "../../foundation/model/records";
import { sessionStore } from "../../foundation/session/sessionStore";
import { type Cursor, getChatGroup, listChatGroups, listMessages, messagesPerPage } from "../api/requests";
import type { ChatGroup, MessagesPage } from "../model/records";
import { type ConversationData, newerCursor, olderCursor } from "./pages";
import type { GroupsData } from "./writes";

/** The member's groups matching a search, page by page; the empty search is the full list. */
export function groupsQuery(search: string) {
  return infiniteQueryOptions({
    queryKey: queryKeys.groups(search),
    queryFn: ({ pageParam, signal }) => listChatGroups(pageParam, search, signal),
    initialPageParam: 1,
    getNextPageParam: (last) => nextPage(last) ?? undefined,
    enabled: sessionStore.token() !== null,
    staleTime: 15_000,
    refetchInterval: 45_000,
  });
}

/** Any held pages of groups, whatever their page numbers. */
type GroupPages = Pick<GroupsData, "pages">;

export function allGroups(data: GroupPages | undefined): ChatGroup[] {
  return data?.pages.flatMap((p) => p.data) ?? [];
}

/** Unread messages over every loaded group of the full list. */
export function totalUnread(data: GroupPages | undefined): number {
  return allGroups(data).reduce((sum, g) => sum + g.unread_count, 0);
}

export function groupQuery(id: number, enabled: boolean) {
  return queryOptions({
    queryKey: queryKeys.group(id),
    queryFn: ({ signal }) => getChatGroup(id, signal),
    staleTime: 60_000,
    enabled,
  });
}

/** The single-group entry is needed only once the whole list has loaded without the group. */
export function needsGroupQuery(
  fullList: { status: string; hasNextPage: boolean; isFetchingNextPage: boolean; data?: GroupPages },
  id: number,
): boolean {
  return (
    fullList.status === "success" &&
    !fullList.hasNextPage &&
    !fullList.isFetchingNextPage &&
    !allGroups(fullList.data).some((g) => g.id === id)
  );
}

async function loadPage(groupId: number, cursor: Cursor, signal?: AbortSignal): Promise<MessagesPage> {
  try {
    return await listMessages(groupId, cursor, messagesPerPage, signal);
  } catch (error) {
    // A message that is gone opens the newest page instead, with a notice.
    if (cursor.around === undefined || !(error instanceof ApiError) || error.status !== 404) throw error;
    return { ...(await listMessages(groupId, {}, messagesPerPage, signal)), missingTarget: true };
  }
}

/**
 * One conversation, paged both ways. A refetch reloads every held page in order: the first with
 * its stored cursor, each further one after what was just loaded.
 */
export function conversationQuery(groupId: number | null | undefined, targetId?: number | null) {
  const initial: Cursor = targetId !== null && targetId !== undefined ? { around: targetId } : {};
  return infiniteQueryOptions({
    queryKey: queryKeys.messages(groupId ?? 0),
    queryFn: ({ pageParam, signal }) => loadPage(groupId ?? 0, pageParam, signal),
    initialPageParam: initial,
    getNextPageParam: (last: MessagesPage) => newerCursor(last),
    getPreviousPageParam: (first: MessagesPage) => olderCursor(first),
    enabled: groupId !== null && groupId !== undefined,
    staleTime: Number.POSITIVE_INFINITY,
    // The timeline's writes keep unchanged pages and messages themselves (writes.ts).
    structuralSharing: false,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
}

/** Replaces the conversation with its newest page alone. */
export async function reloadLatest(groupId: number, client: QueryClient = queryClient): Promise<void> {
  const key = queryKeys.messages(groupId);
  await client.cancelQueries({ queryKey: key, exact: true });
  const page = await listMessages(groupId, {}, messagesPerPage);
  client.setQueryData<ConversationData>(key, { pages: [page], pageParams: [{}] });
}
