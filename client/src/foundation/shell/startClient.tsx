import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isDesktop } from "../../desktop/bridge";
import { queryClient } from "../api/queryClient";
import { realtime } from "../realtime/connection";
import { lastSync } from "../session/lastSync";
import { localKv } from "../session/localKv";
import { sessionOwner, sessionStore } from "../session/sessionStore";
import { installSignOutCleanup } from "../session/signOut";
import { localStore } from "../session/storage";
import { textSizePreference } from "../session/textSize";
import { themePreference } from "../session/theme";
import { followOpenedLinks } from "../signin/openedLinks";
import { interceptExternalLinks, suppressContextMenu } from "./desktopPage";
import { type AppRouter, createAppRouter } from "./router";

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

export async function startClient(root: HTMLElement): Promise<AppRouter> {
  // The conversation cache's freshness tracker attaches here once the cache is persisted.
  themePreference.init();
  // The desktop build reads the token from the system's secret store: before any route decides.
  await sessionStore.ready();
  // The desktop host loads the document as /index.html: that is the app's start, "/".
  if (location.pathname === "/index.html")
    history.replaceState(history.state, "", `/${location.search}${location.hash}`);
  const router = createAppRouter({ session: sessionStore, queries: queryClient });
  resetCacheOnNewOwner();
  // Subscribed after the connection's own listener, so the socket is closed first.
  void realtime;
  installSignOutCleanup({
    session: sessionStore,
    storage: localStore,
    kv: localKv,
    lastSync,
    clearQueryCache: () => queryClient.clear(),
    navigateToLogin: () => void router.navigate({ to: "/login", search: {}, replace: true }),
  });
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
