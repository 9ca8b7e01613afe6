// The route tree: each subsystem's routes under the root and the signed-in frame.
import { createRouter, type RouterHistory } from "@tanstack/react-router";
import { chatRoutes } from "../chat/routes";
import { communityRoutes } from "../community/routes";
import {
  foundationRoutes,
  frameRoute,
  type RouterContext,
  rootRoute,
  routerOptions,
  signInRoutes,
} from "../foundation/shell/routes";

export const routeTree = rootRoute.addChildren([
  ...signInRoutes,
  frameRoute.addChildren([...foundationRoutes, ...communityRoutes, ...chatRoutes]),
]);

export function createAppRouter(context: RouterContext, history?: RouterHistory) {
  return createRouter({ ...routerOptions(history), routeTree, context });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
