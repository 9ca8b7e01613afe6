import { QueryClientProvider } from "@tanstack/react-query";
import { type AnyRouter, RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isDesktop } from "../../desktop/bridge";
import type { OfflineCache } from "../api/persist";
import { queryClient } from "../api/queryClient";
import { sessionOwner, sessionStore } from "../session/sessionStore";
import { installSignOutCleanup, type SignOutStep } from "../session/signOut";
import { textSizePreference } from "../session/textSize";
import { themePreference } from "../session/theme";
import { followOpenedLinks } from "../signin/openedLinks";
import { interceptExternalLinks, suppressContextMenu } from "./desktopPage";
import type { RouterContext } from "./routes";

/** What the app's composition root hands the client to start with. */
export interface Assembly<R extends AnyRouter> {
  createRouter: (context: Pick<RouterContext, "session" | "queries">) => R;
  /** The saved copy of the query cache: read back before anything may fetch, then kept up to date. */
  offlineCache?: Pick<OfflineCache, "restore" | "persist">;
  /** Sign-out clean-up in the order it runs; asked again at every sign-out. */
  signOutSteps: (router: R) => readonly SignOutStep[];
}

/** Cached data belongs to one member: another member signing in starts from nothing. */
function resetCacheOnNewOwner(): void {
  let owner = sessionOwner(sessionStore.get())?.toLowerCase() ?? null;
  sessionStore.subscribe(() => {
    const next = sessionOwner(sessionStore.get())?.toLowerCase() ?? null;
    const previous = owner;
    owner = next;
    if (previous !== null && next !== null && previous !== next) void queryClient.resetQueries();
  });
}

/** The last sign-out step: back to the sign-in screen. */
export function showSignIn(router: Pick<AnyRouter, "navigate">): SignOutStep {
  return {
    name: "show the sign-in screen",
    run: () => void router.navigate({ to: "/login", search: {}, replace: true }),
  };
}

export async function startClient<R extends AnyRouter>(root: HTMLElement, app: Assembly<R>): Promise<R> {
  // Start-up milestones for the host's start-up trace (QUILLMERE_TRACE_STARTUP).
  performance.mark("client started");
  // The conversation cache's freshness tracker attaches here once the cache is persisted.
  themePreference.init();
  // The desktop build reads the token from the system's secret store: before any route decides.
  await sessionStore.ready();
  performance.mark("session read");
  // Nothing renders, so no query fetches, until the saved cache is back. Signed out there is
  // nothing to read and this only deletes a left-over copy.
  if (app.offlineCache) {
    await app.offlineCache.restore();
    app.offlineCache.persist();
    performance.mark("cache restored");
  }
  // The desktop host loads the document as /index.html: that is the app's start, "/".
  if (location.pathname === "/index.html")
    history.replaceState(history.state, "", `/${location.search}${location.hash}`);
  const router = app.createRouter({ session: sessionStore, queries: queryClient });
  resetCacheOnNewOwner();
  installSignOutCleanup(sessionStore, () => app.signOutSteps(router));
  if (isDesktop) {
    textSizePreference.restore();
    void followOpenedLinks((route) => void router.navigate({ href: route }));
    interceptExternalLinks();
    suppressContextMenu();
  }
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </StrictMode>,
  );
  return router;
}
