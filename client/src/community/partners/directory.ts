// The partner directory: every page of `api/partners`, loaded one page after another up to a
// bound, sorted the way members read it. The palette and the partners page share it.
import { infiniteQueryOptions, useInfiniteQuery } from "@tanstack/react-query";
import { useEffect, useMemo } from "react";
import { z } from "zod";
import { queryKeys } from "../../foundation/api/queryKeys";
import { api } from "../../foundation/api/request";
import {
  closedRecord,
  flag,
  lenientList,
  num,
  optionalText,
  requiredText,
  withFallback,
} from "../../foundation/model/read";
import { nextPage } from "../../foundation/model/records";
import { type SessionStore, sessionStore } from "../../foundation/session/sessionStore";
import { useStore } from "../../foundation/session/useStore";

export const Partner = closedRecord({
  id: num,
  company_name: requiredText,
  location: optionalText,
  website_link: optionalText,
  company_logo_full: optionalText,
  description: withFallback(z.string(), ""),
  loyal_royal_reward: optionalText,
  contact_email: optionalText,
  locked: flag(false),
  uploads_full: lenientList(z.string()),
  created_at: optionalText,
});
export type Partner = z.output<typeof Partner>;

// One odd partner is dropped rather than costing the member the whole page.
const PartnerPage = closedRecord({
  data: lenientList(Partner),
  current_page: num,
  last_page: num,
});
export type PartnerPage = z.output<typeof PartnerPage>;

export const partnersPerPage = 15;
/** The client never holds more than this many pages (450 partners). */
export const directoryPageLimit = 30;

export function listPartners(page: number, search: string, signal?: AbortSignal): Promise<PartnerPage> {
  return api.get("api/partners", {
    query: { page, per_page: partnersPerPage, search: search.trim() },
    schema: PartnerPage,
    signal,
  });
}

export function partnerDirectoryQuery(session: Pick<SessionStore, "token"> = sessionStore) {
  return infiniteQueryOptions({
    queryKey: queryKeys.partnersAll(),
    queryFn: ({ pageParam, signal }) => listPartners(pageParam, "", signal),
    initialPageParam: 1,
    getNextPageParam: (last: PartnerPage) => nextPage(last) ?? undefined,
    enabled: session.token() !== null,
    staleTime: 5 * 60_000,
  });
}

const byName = new Intl.Collator(undefined, { sensitivity: "base" });

/** By company name in the system's locale, ignoring letter case and accents. */
export function sortPartners(partners: readonly Partner[]): Partner[] {
  return [...partners].sort((a, b) => byName.compare(a.company_name, b.company_name));
}

/** Whether the directory should ask for its next page now. */
export function wantsNextPage(state: {
  hasNextPage: boolean;
  isFetching: boolean;
  isFetchNextPageError: boolean;
  pages: number;
}): boolean {
  return (
    state.hasNextPage && !state.isFetching && !state.isFetchNextPageError && state.pages < directoryPageLimit
  );
}

/** The whole directory, sorted; while mounted it keeps loading further pages up to the bound. */
export function usePartnerDirectory() {
  useStore(sessionStore, () => sessionStore.token());
  const query = useInfiniteQuery(partnerDirectoryQuery());
  const pages = query.data?.pages.length ?? 0;
  const more = wantsNextPage({
    hasNextPage: query.hasNextPage,
    isFetching: query.isFetching,
    isFetchNextPageError: query.isFetchNextPageError,
    pages,
  });
  const { fetchNextPage } = query;
  useEffect(() => {
    // Every page that arrives asks again: two answers can land between renders. A refetch in
    // progress is left to finish.
    void pages;
    if (more) void fetchNextPage({ cancelRefetch: false });
  }, [more, pages, fetchNextPage]);
  const partners = useMemo(() => sortPartners(query.data?.pages.flatMap((p) => p.data) ?? []), [query.data]);
  return { query, partners };
}
