import type { QueryClient } from "@tanstack/react-query";
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  type RouterHistory,
  redirect,
} from "@tanstack/react-router";
import type { SessionStore } from "../session/sessionStore";
import { ConsumeScreen } from "../signin/ConsumeScreen";
import { LoginScreen } from "../signin/LoginScreen";
import { redirectTarget } from "../signin/links";
import { Frame } from "./Frame";
import { markNotificationRead } from "./notifications";
import { NotFound, Placeholder } from "./pages";
import { RootLayout } from "./RootLayout";
import { nonEmptyText, nonZero, number, parseSearch, stringifySearch, text } from "./search";

export interface RouterContext {
  session: Pick<SessionStore, "token">;
  queries: Pick<QueryClient, "invalidateQueries">;
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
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

// Every signed-in page: without a token, sign in first and come back to this very address.
const frameRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "frame",
  beforeLoad: ({ context, location }) => {
    if (context.session.token() === null) {
      throw redirect({ to: "/login", search: { redirect: location.href }, replace: true });
    }
  },
  component: Frame,
});

function page<const P extends string>(path: P, title: string) {
  return createRoute({
    getParentRoute: () => frameRoute,
    path,
    component: () => <Placeholder title={title} />,
  });
}

const indexRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/",
  beforeLoad: () => {
    throw redirect({ to: "/home", replace: true });
  },
});

const welcomeRoute = page("/welcome", "Welcome to Quillmere");
const homeRoute = page("/home", "Home");
const savedRoute = page("/saved", "Saved posts");

const postRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/post/$postId",
  validateSearch: (s: Record<string, unknown>): { comment?: number; parent?: number } => ({
    comment: nonZero(s.comment),
    parent: nonZero(s.parent),
  }),
  component: function Post() {
    const { postId } = postRoute.useParams();
    // Rebuilt when the post changes.
    return <Placeholder key={postId} title="Post" />;
  },
});

const postLinkRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/post",
  validateSearch: (s: Record<string, unknown>) => ({
    post_id: number(s.post_id),
    post_comment_id: number(s.post_comment_id),
    comment_id: number(s.comment_id),
    parent_id: number(s.parent_id),
    notification_id: text(s.notification_id),
  }),
  beforeLoad: ({ context, search }) => {
    markNotificationRead(search.notification_id, context.queries);
    if (search.post_id === undefined) throw redirect({ to: "/home", replace: true });
    throw redirect({
      to: "/post/$postId",
      params: { postId: String(search.post_id) },
      search: {
        comment: nonZero(search.post_comment_id ?? search.comment_id),
        parent: nonZero(search.parent_id),
      },
      replace: true,
    });
  },
});

const chatRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/chat",
  validateSearch: (s: Record<string, unknown>) => ({
    chat_id: number(s.chat_id),
    message_id: number(s.message_id),
    notification_id: text(s.notification_id),
  }),
  beforeLoad: ({ context, search }) => {
    markNotificationRead(search.notification_id, context.queries);
    if (search.chat_id !== undefined) {
      throw redirect({
        to: "/chat/$groupId",
        params: { groupId: String(search.chat_id) },
        search: { message: nonZero(search.message_id) },
        replace: true,
      });
    }
  },
  component: () => <Placeholder title="Chat" />,
});

const chatGroupRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/chat/$groupId",
  validateSearch: (s: Record<string, unknown>): { message?: number } => ({ message: nonZero(s.message) }),
  component: () => <Placeholder title="Chat" />,
});

const eventRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/event",
  validateSearch: (s: Record<string, unknown>) => ({ notification_id: text(s.notification_id) }),
  beforeLoad: ({ context, search }) => {
    markNotificationRead(search.notification_id, context.queries);
    throw redirect({ to: "/home", replace: true });
  },
});

const partnersRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/partners",
  validateSearch: (s: Record<string, unknown>): { id?: number; q?: string } => ({
    id: number(s.id),
    q: nonEmptyText(s.q),
  }),
  component: () => <Placeholder title="Partners" />,
});

const notificationsRoute = page("/notifications", "Notifications");
const settingsRoute = page("/settings", "Settings");
const settingsPages = [
  page("/settings/notifications", "Alert settings"),
  page("/settings/blocked", "Blocked members"),
  page("/settings/display", "Display"),
  page("/settings/crest-pass", "Crest Pass"),
  page("/settings/help", "Help"),
  page("/settings/about", "About"),
] as const;

export const routeTree = rootRoute.addChildren([
  loginRoute,
  consumeRoute,
  frameRoute.addChildren([
    indexRoute,
    welcomeRoute,
    homeRoute,
    savedRoute,
    postRoute,
    postLinkRoute,
    chatRoute,
    chatGroupRoute,
    eventRoute,
    partnersRoute,
    notificationsRoute,
    settingsRoute,
    ...settingsPages,
  ]),
]);

export function createAppRouter(context: RouterContext, history?: RouterHistory) {
  return createRouter({
    routeTree,
    context,
    history,
    parseSearch,
    stringifySearch,
    defaultPreload: "intent",
    scrollRestoration: true,
    defaultNotFoundComponent: NotFound,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
