import { currentLinks, isDesktop, onLinksOpened } from "../../desktop/bridge";
import { firstRoute } from "./links";

/**
 * Desktop build: moves the app to the first usable link it was started with, and to each batch
 * opened later by a second launch. The window is not brought forward here.
 */
export async function followOpenedLinks(go: (route: string) => void): Promise<() => void> {
  if (!isDesktop) return () => {};
  const open = (links: readonly string[]) => {
    const route = firstRoute(links);
    if (route !== null) go(route);
  };
  const unsubscribe = await onLinksOpened(open);
  open((await currentLinks()) ?? []);
  return unsubscribe;
}
