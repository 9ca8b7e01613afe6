// The composition root: the client started with every subsystem's part, in explicit order.
import type { QueryClient } from "@tanstack/react-query";
import type { AnyRouter } from "@tanstack/react-router";
import { communitySignOutSteps } from "../community/signOut";
import { queryClient } from "../foundation/api/queryClient";
import { type LastSync, lastSync } from "../foundation/session/lastSync";
import { type LocalKv, localKv } from "../foundation/session/localKv";
import { memberDataSteps, type SignOutStep } from "../foundation/session/signOut";
import { localStore, type TextStorage } from "../foundation/session/storage";
import type { SignedInParts } from "../foundation/shell/parts";
import { showSignIn, startClient } from "../foundation/shell/startClient";
import { type LazyPart, lazyPart } from "./lazyPart";
import { type AppRouter, createAppRouter } from "./routes";

/** Out of the first script: the frame's parts bring chat, the records reader and the socket client. */
export const signedIn = lazyPart(() => import("./signedIn").then((m) => m.signedInParts));

export interface SignOutDeps {
  router: Pick<AnyRouter, "navigate">;
  signedIn: Pick<LazyPart<SignedInParts>, "current">;
  storage: TextStorage;
  kv: Pick<LocalKv, "del">;
  lastSync: Pick<LastSync, "clear">;
  queries: Pick<QueryClient, "clear">;
}

/** Sign-out, in the order it runs. */
export function signOutSteps(deps: SignOutDeps): SignOutStep[] {
  return [
    // Signed-in work stops first; it exists only once the signed-in parts have loaded.
    ...(deps.signedIn.current()?.signOut ?? []),
    ...memberDataSteps({ ...deps, clearQueryCache: () => deps.queries.clear() }),
    ...communitySignOutSteps(deps),
    showSignIn(deps.router),
  ];
}

export function startApp(root: HTMLElement): Promise<AppRouter> {
  return startClient(root, {
    createRouter: (context) => createAppRouter({ ...context, signedIn: signedIn.load }),
    signOutSteps: (router) =>
      signOutSteps({ router, signedIn, storage: localStore, kv: localKv, lastSync, queries: queryClient }),
  });
}
