import { queryOptions, useQuery } from "@tanstack/react-query";
import type { z } from "zod";
import { queryKeys } from "../../foundation/api/queryKeys";
import { api } from "../../foundation/api/request";
import { closedRecord, num, optionalText, requiredText, withFallback } from "../../foundation/model/read";
import { nextPage, PageEnvelope } from "../../foundation/model/records";
import { type SessionStore, sessionStore } from "../../foundation/session/sessionStore";
import { useStore } from "../../foundation/session/useStore";

// The slice of a chat group the frame needs now (channels, badges, palette); the chat screens
// read the whole record.
export const GroupSummary = closedRecord({
  id: num,
  name: requiredText,
  description: optionalText,
  unread_count: withFallback(num, 0),
  icon_url: optionalText,
});
export type GroupSummary = z.output<typeof GroupSummary>;

/** Every page of the member's groups, in the service's order. */
export async function listAllGroups(signal?: AbortSignal): Promise<GroupSummary[]> {
  const groups: GroupSummary[] = [];
  let page: number | null = 1;
  while (page !== null) {
    const envelope: PageEnvelope<GroupSummary> = await api.get("api/chat-groups", {
      query: { page, per_page: 15, version: 2 },
      schema: PageEnvelope(GroupSummary),
      signal,
    });
    groups.push(...envelope.data);
    page = nextPage(envelope);
  }
  return groups;
}

export function groupListQuery(session: Pick<SessionStore, "token"> = sessionStore) {
  return queryOptions({
    queryKey: queryKeys.groups(""),
    queryFn: ({ signal }) => listAllGroups(signal),
    enabled: session.token() !== null,
    staleTime: 15_000,
    refetchInterval: 45_000,
  });
}

export function useGroupList() {
  useStore(sessionStore, () => sessionStore.token());
  return useQuery(groupListQuery());
}
