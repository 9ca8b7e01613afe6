import { useInfiniteQuery } from "@tanstack/react-query";
import { useEffect, useMemo } from "react";
import { sessionStore } from "../../foundation/session/sessionStore";
import { useStore } from "../../foundation/session/useStore";
import type { ChatGroup } from "../model/records";
// Loaded with the frame, so every fetch from the start counts as this session's.
import "../timeline/confirmed";
import { allGroups, groupsQuery } from "../timeline/queries";

/**
 * The member's full group list, kept loaded to its last page: channels, badges, the tray and the
 * palette need every group.
 */
export function useGroupList() {
  useStore(sessionStore, () => sessionStore.token());
  const query = useInfiniteQuery(groupsQuery(""));
  const { hasNextPage, isFetching, isFetchNextPageError, fetchNextPage } = query;
  useEffect(() => {
    // Several screens hold this list; joining a running load keeps it to one request per page.
    if (hasNextPage && !isFetching && !isFetchNextPageError) void fetchNextPage({ cancelRefetch: false });
  }, [hasNextPage, isFetching, isFetchNextPageError, fetchNextPage]);
  return query;
}

/** Every loaded group of the full list, in the service's order. */
export function useAllGroups(): readonly ChatGroup[] {
  const { data } = useGroupList();
  return useMemo(() => allGroups(data), [data]);
}
