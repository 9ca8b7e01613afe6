import { type QueryClient, queryOptions, type UseMutationOptions, useQuery } from "@tanstack/react-query";
import { ApiError } from "../api/errors";
import { queryKeys } from "../api/queryKeys";
import { api } from "../api/request";
import { type SessionStore, sessionStore } from "../session/sessionStore";
import { useStore } from "../session/useStore";
import { list } from "./read";
import { Faq, MeResult, type ProfileChange } from "./records";

export function getMe(signal?: AbortSignal): Promise<MeResult> {
  return api.get("api/users", { schema: MeResult, signal });
}

export function updateMe(change: ProfileChange): Promise<MeResult> {
  return api.patch("api/users", change, { schema: MeResult });
}

export async function deleteAccount(): Promise<void> {
  await api.delete("api/user");
}

export function listFaqs(signal?: AbortSignal): Promise<Faq[]> {
  return api.get("api/faqs", { schema: list(Faq), signal });
}

/** The current member: fresh for a minute, polled every minute, only while signed in. */
export function meQuery(session: Pick<SessionStore, "token"> = sessionStore) {
  return queryOptions({
    queryKey: queryKeys.me(),
    queryFn: ({ signal }) => getMe(signal),
    enabled: session.token() !== null,
    staleTime: 60_000,
    refetchInterval: 60_000,
    retry: (failureCount, error) =>
      !(error instanceof ApiError && (error.status === 401 || error.status === 403)) && failureCount < 2,
  });
}

/** Saves a profile change; the answer replaces the cached member as it is. */
export function profileUpdate(client: QueryClient): UseMutationOptions<MeResult, Error, ProfileChange> {
  return {
    mutationFn: updateMe,
    onSuccess: (me) => {
      client.setQueryData(queryKeys.me(), me);
    },
  };
}

export const faqsQuery = () =>
  queryOptions({ queryKey: queryKeys.faqs(), queryFn: ({ signal }) => listFaqs(signal) });

/** The current member for screens; follows sign-in and sign-out. */
export function useMe() {
  useStore(sessionStore, () => sessionStore.token());
  return useQuery(meQuery());
}
