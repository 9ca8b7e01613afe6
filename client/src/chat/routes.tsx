import { createRoute, lazyRouteComponent, redirect } from "@tanstack/react-router";
import { markNotificationRead } from "../foundation/shell/notifications";
import { frameRoute } from "../foundation/shell/routes";
import { nonZero, number, text } from "../foundation/shell/search";

const ChatScreen = lazyRouteComponent(() => import("./screens/ChatScreen"), "ChatScreen");

/**
 * The chat screen; also the target of chat links from mail and notifications. The open group is a
 * child route, so moving between groups keeps the screen (its search, scroll and split) in place.
 */
const chatRoute = createRoute({
  getParentRoute: () => frameRoute,
  path: "/chat",
  validateSearch: (
    s: Record<string, unknown>,
  ): { chat_id?: number; message_id?: number; notification_id?: string } => ({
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
  component: ChatScreen,
});

const chatGroupRoute = createRoute({
  getParentRoute: () => chatRoute,
  path: "$groupId",
  validateSearch: (s: Record<string, unknown>): { message?: number } => ({ message: nonZero(s.message) }),
});

export const chatRoutes = [chatRoute.addChildren([chatGroupRoute])] as const;
