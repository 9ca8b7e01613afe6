// The routes the foundation owns: the root, sign-in, the signed-in frame every feature page sits
// in, and the foundation's own pages. Features hang their routes under `frameRoute`; the app's
// composition root puts the tree together.
import type { QueryClient } from "@tanstack/react-query";
import {
  createRootRouteWithContext,
  createRoute,
  lazyRouteComponent,
  notFound,
  type RouterHistory,
  redirect,
  rootRouteId,
} from "@tanstack/react-router";
import type { SessionStore } from "../session/sessionStore";
import { ConsumeScreen } from "../signin/ConsumeScreen";
import { LoginScreen } from "../signin/LoginScreen";
import { redirectTarget } from "../signin/links";
import { PageSpinner } from "../ui/Button";
import { NotFound } from "./NotFound";
import type { SignedInParts } from "./parts";
import { RootLayout } from "./RootLayout";
import { parseSearch, stringifySearch, text } from "./search";

export interface RouterContext {
  session: Pick<SessionStore, "token">;
  queries: Pick<QueryClient, "invalidateQueries">;
  /** The signed-in half of the app; the same promise on every call. */
  signedIn: () => Promise<SignedInParts>;
}

export const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: RootLayout,
  notFoundComponent: NotFound,
});

const loginRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/login",
  validateSearch: (s: Record<string, unknown>): { redirect?: string } => ({ redirect: text(s.redirect) }),
  beforeLoad: ({ context, search }) => {
    if (context.session.token() !== null)
      throw redirect({ href: redirectTarget(search.redirect), replace: true });
  },
  component: function Login() {
    const { redirect: target } = loginRoute.useSearch();
    return <LoginScreen redirect={target} />;
  },
});

const consumeRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/magic-link/consume",
  validateSearch: (s: Record<string, unknown>): { code?: string; email?: string; redirect?: string } => ({
    code: text(s.code),
    email: text(s.email),
    redirect: text(s.redirect),
  }),
  component: function Consume() {
    return <ConsumeScreen search={consumeRoute.useSearch()} />;
  },
});

export const signInRoutes = [loginRoute, consumeRoute] as const;

// Every signed-in page: without a token, sign in first and come back to this very address.
export const frameRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "frame",
  beforeLoad: ({ context, location, matches }) => {
    if (context.session.token() === null) {
      // An address that leads nowhere says so, signed in or not, rather than asking to sign in first.
      if (matches.some((m) => m.routeId === notFoundPage.id)) throw notFound({ routeId: rootRouteId });
      throw redirect({ to: "/login", search: { redirect: location.href }, replace: true });
    }
  },
  loader: ({ context }) => context.signedIn(),
  // The parts never change once loaded.
  staleTime: Number.POSITIVE_INFINITY,
  component: lazyRouteComponent(() => import("./Frame"), "Frame"),
  // Shown only if loading the shell takes longer than the router's pending delay.
  pendingComponent: () => (
    <div className="qm-frame-center">
      <PageSpinner />
    </div>
  ),
});

/** A page still to come, loaded with the signed-in shell rather than the first script. */
export function placeholderPage<const P extends string>(path: P, title: string) {
  return createRoute({
    getParentRoute: () => frameRoute,
    path,
    component: lazyRouteComponent(async () => {
      const { Placeholder } = await import("./Placeholder");
      return { default: () => <Placeholder title={title} /> };
    }),
  });
}

// Every address no other route takes; signed in, it shows inside the frame with the sidebar.
const notFoundPage = createRoute({
  getParentRoute: () => frameRoute,
  path: "$",
  component: NotFound,
});

const indexRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/",
  beforeLoad: () => {
    throw redirect({ to: "/home", replace: true });
  },
});

/** The foundation's signed-in pages: start, profile set-up, the inbox and settings. */
export const foundationRoutes = [
  indexRoute,
  notFoundPage,
  placeholderPage("/welcome", "Welcome to Quillmere"),
  placeholderPage("/notifications", "Notifications"),
  placeholderPage("/settings", "Settings"),
  placeholderPage("/settings/notifications", "Alert settings"),
  placeholderPage("/settings/blocked", "Blocked members"),
  placeholderPage("/settings/display", "Display"),
  placeholderPage("/settings/crest-pass", "Crest Pass"),
  placeholderPage("/settings/help", "Help"),
  placeholderPage("/settings/about", "About"),
] as const;

/** Router settings every build shares; the tree and context come from the composition root. */
export function routerOptions(history?: RouterHistory) {
  return {
    history,
    parseSearch,
    stringifySearch,
    defaultPreload: "intent",
    scrollRestoration: true,
    defaultNotFoundComponent: NotFound,
  } as const;
}
