// Which cache entries hold network data fetched since the member signed in, as opposed to data
// restored from the offline copy or written by hand.

import { hashKey, type QueryCache, type QueryKey } from "@tanstack/react-query";
import { queryClient } from "../../foundation/api/queryClient";
import { type SessionStore, sessionOwner, sessionStore } from "../../foundation/session/sessionStore";

export function createConfirmedEntries(cache: QueryCache, session: Pick<SessionStore, "get" | "subscribe">) {
  const confirmed = new Set<string>();
  const ownerOf = () => sessionOwner(session.get())?.toLowerCase() ?? null;
  let owner = ownerOf();

  session.subscribe(() => {
    const next = ownerOf();
    if (next === owner) return;
    owner = next;
    confirmed.clear();
  });

  cache.subscribe((event) => {
    if (event.type !== "updated" || event.action.type !== "success" || event.action.manual) return;
    // Loading one more page of a list does not refresh what the list already held.
    if (event.query.state.fetchMeta?.fetchMore) return;
    confirmed.add(event.query.queryHash);
  });

  return {
    wasFetchedThisSession: (key: QueryKey): boolean => confirmed.has(hashKey(key)),
    clear: (): void => confirmed.clear(),
  };
}

export const confirmedEntries = createConfirmedEntries(queryClient.getQueryCache(), sessionStore);
export const wasFetchedThisSession = confirmedEntries.wasFetchedThisSession;
