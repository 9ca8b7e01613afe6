// The chat screen inside the real route tree and query cache, against a small fake service.
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, createRouter, RouterProvider } from "@tanstack/react-router";
import { render, screen, waitFor } from "@testing-library/react";
import { expect, vi } from "vitest";
import { queryClient } from "../../foundation/api/queryClient";
import { sessionStore } from "../../foundation/session/sessionStore";
import type { SignedInParts } from "../../foundation/shell/parts";
import {
  foundationRoutes,
  frameRoute,
  rootRoute,
  routerOptions,
  signInRoutes,
} from "../../foundation/shell/routes";
import { completeMember } from "../../test/service";
import { chatRoutes } from "../routes";

const routeTree = rootRoute.addChildren([
  ...signInRoutes,
  frameRoute.addChildren([...foundationRoutes, ...chatRoutes]),
]);

const parts: SignedInParts = {
  sidebar: [],
  palette: [],
  services: [],
  tray: [],
  banners: [],
  overlays: [],
  signOut: [],
};

export type RawGroup = Record<string, unknown> & { id: number; name: string };

export interface FakeChat {
  groups: RawGroup[];
  /** Method, path and query of every request. */
  log: string[];
  /** Paths (method and path) answered with a 500. */
  failing: Set<string>;
  /** Holds the answers to a path (method and path) until the returned function is called. */
  hold(path: string): () => void;
}

/**
 * Groups paged 15 at a time, filtered by name (those marked `unlisted` only answer on their own);
 * level changes and read marks are stored.
 */
export function fakeChat(groups: RawGroup[]): FakeChat {
  const held = new Map<string, Promise<void>>();
  const chat: FakeChat = {
    groups,
    log: [],
    failing: new Set(),
    hold(path) {
      let release = () => {};
      held.set(path, new Promise<void>((r) => (release = r)));
      return () => {
        held.delete(path);
        release();
      };
    },
  };
  const json = (data: unknown, status = 200) =>
    new Response(
      JSON.stringify(
        status === 200 ? { success: true, data } : { success: false, message: "Server trouble" },
      ),
      {
        status,
      },
    );
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = new URL(String(input));
    const path = url.pathname.replace(/^\//, "");
    const method = init?.method ?? "GET";
    const q = url.searchParams;
    chat.log.push(
      `${method} ${path}${["page", "search"].some((k) => q.has(k)) ? `?page=${q.get("page")}&search=${q.get("search") ?? ""}` : ""}`,
    );
    await held.get(`${method} ${path}`);
    if (chat.failing.has(`${method} ${path}`)) return json(null, 500);
    if (path === "api/users") return json({ user: completeMember, unread_count: 0 });
    if (path === "api/chat-groups") {
      const search = (q.get("search") ?? "").toLowerCase();
      const all = chat.groups.filter((g) => !g.unlisted && g.name.toLowerCase().includes(search));
      const page = Number(q.get("page"));
      const last = Math.max(1, Math.ceil(all.length / 15));
      return json({ data: all.slice((page - 1) * 15, page * 15), current_page: page, last_page: last });
    }
    const m = /^api\/chat-groups\/(\d+)(\/.*)?$/.exec(path);
    const group = chat.groups.find((g) => g.id === Number(m?.[1]));
    if (m && m[2] === "/notification-level" && group) {
      group.notification_level = JSON.parse(String(init?.body)).level;
      return json(null);
    }
    if (m && m[2] === "/read" && group) {
      group.unread_count = 0;
      return json(null);
    }
    if (m && m[2] === undefined && group) return json(group);
    return json(null, 404);
  });
  return chat;
}

/** The window's width as the narrow-window media query sees it. */
export const viewport = {
  width: 1200,
  listeners: new Set<() => void>(),
  set(width: number) {
    viewport.width = width;
    for (const l of viewport.listeners) l();
  },
};

export function installMatchMedia(): void {
  vi.stubGlobal("matchMedia", (query: string) => ({
    get matches() {
      const max = /max-width:\s*(\d+)px/.exec(query);
      return max ? viewport.width <= Number(max[1]) : false;
    },
    media: query,
    addEventListener: (_: string, l: () => void) => viewport.listeners.add(l),
    removeEventListener: (_: string, l: () => void) => viewport.listeners.delete(l),
  }));
}

export const lazyLoad = { timeout: 5000 };

export function renderChat(path: string) {
  sessionStore.signIn("tok", completeMember.email);
  const router = createRouter({
    ...routerOptions(createMemoryHistory({ initialEntries: [path] })),
    routeTree,
    context: { session: sessionStore, queries: queryClient, signedIn: () => Promise.resolve(parts) },
  });
  const view = render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  return { router, view };
}

/**
 * Waits until the router has finished loading and its minimum pending time (500 ms) has passed:
 * until then it holds back React's updates, so what a key press changes would show only later.
 */
export async function settled(router: { state: { status: string; isLoading: boolean } }) {
  await waitFor(() => expect([router.state.status, router.state.isLoading]).toEqual(["idle", false]));
  await waitFor(() => expect(queryClient.isFetching()).toBe(0));
  await new Promise((r) => setTimeout(r, 550));
}

/** Waits for the list's rows (or its empty or error state) to show. */
export async function openChat(path: string) {
  const rendered = renderChat(path);
  await screen.findByRole("heading", { name: "Chat" }, lazyLoad);
  await settled(rendered.router);
  return rendered;
}
