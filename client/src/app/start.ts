// The composition root: the client started with every subsystem's part, in explicit order.
import type { QueryClient } from "@tanstack/react-query";
import type { AnyRouter } from "@tanstack/react-router";
import { conversationTrim } from "../chat/timeline/snapshotTrim";
import { feedTrim } from "../community/feed/snapshotTrim";
import { communitySignOutSteps } from "../community/signOut";
import { serviceConfig } from "../foundation/api/config";
import { createOfflineCache, type OfflineCache } from "../foundation/api/persist";
import { meTrim, notificationsTrim } from "../foundation/api/persistTrim";
import { queryClient } from "../foundation/api/queryClient";
import { type LastSync, lastSync } from "../foundation/session/lastSync";
import { type LocalKv, localKv } from "../foundation/session/localKv";
import { sessionOwner, sessionStore } from "../foundation/session/sessionStore";
import { memberDataSteps, type SignOutStep } from "../foundation/session/signOut";
import { localStore, type TextStorage } from "../foundation/session/storage";
import type { SignedInParts } from "../foundation/shell/parts";
import { showSignIn, startClient } from "../foundation/shell/startClient";
import { type LazyPart, lazyPart } from "./lazyPart";
import { type AppRouter, createAppRouter } from "./routes";

/** Out of the first script: the frame's parts bring chat, the records reader and the socket client. */
export const signedIn = lazyPart(() => import("./signedIn").then((m) => m.signedInParts));

/** The offline copy of the query cache, with each subsystem's way of cutting it down. */
export const offlineCache: OfflineCache = createOfflineCache({
  queryClient,
  storage: () => globalThis.localStorage,
  owner: () => sessionOwner(sessionStore.get()),
  apiBase: serviceConfig.apiBase,
  appVersion: serviceConfig.appVersion,
  trims: [meTrim, notificationsTrim, conversationTrim, feedTrim],
});

export interface SignOutDeps {
  router: Pick<AnyRouter, "navigate">;
  signedIn: Pick<LazyPart<SignedInParts>, "current">;
  storage: TextStorage;
  kv: Pick<LocalKv, "del">;
  lastSync: Pick<LastSync, "clear">;
  queries: Pick<QueryClient, "clear">;
  savedCache: Pick<OfflineCache, "discard">;
}

/** Sign-out, in the order it runs. */
export function signOutSteps(deps: SignOutDeps): SignOutStep[] {
  return [
    // Signed-in work stops first; it exists only once the signed-in parts have loaded.
    ...(deps.signedIn.current()?.signOut ?? []),
    ...memberDataSteps({
      ...deps,
      clearQueryCache: () => deps.queries.clear(),
      forgetSavedCache: () => deps.savedCache.discard(),
    }),
    ...communitySignOutSteps(deps),
    showSignIn(deps.router),
  ];
}

export function startApp(root: HTMLElement): Promise<AppRouter> {
  return startClient(root, {
    createRouter: (context) => createAppRouter({ ...context, signedIn: signedIn.load }),
    offlineCache,
    signOutSteps: (router) =>
      signOutSteps({
        router,
        signedIn,
        storage: localStore,
        kv: localKv,
        lastSync,
        queries: queryClient,
        savedCache: offlineCache,
      }),
  });
}
