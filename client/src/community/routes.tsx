import { createRoute, lazyRouteComponent, redirect } from "@tanstack/react-router";
import { markNotificationRead } from "../foundation/shell/notifications";
import { frameRoute } from "../foundation/shell/routes";
import { nonEmptyText, nonZero, number, text } from "../foundation/shell/search";

const homeRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/home",
  component: lazyRouteComponent(() => import("./screens/HomeScreen"), "HomeScreen"),
});

const savedRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/saved",
  component: lazyRouteComponent(() => import("./screens/SavedScreen"), "SavedScreen"),
});

const postRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/post/$postId",
  validateSearch: (s: Record<string, unknown>): { comment?: number; parent?: number } => ({
    comment: nonZero(s.comment),
    parent: nonZero(s.parent),
  }),
  component: lazyRouteComponent(() => import("./screens/PostScreen"), "PostScreen"),
});

// Links from mail and notifications name the post and comment in the query.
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
  component: lazyRouteComponent(() => import("./screens/PartnersScreen"), "PartnersScreen"),
});

export const communityRoutes = [
  homeRoute,
  savedRoute,
  postRoute,
  postLinkRoute,
  eventRoute,
  partnersRoute,
] as const;
