import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, createRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { completeMember, fakeService } from "../../test/service";
import { createQueryClient } from "../api/queryClient";
import { createListeners } from "../session/listeners";
import { sessionStore } from "../session/sessionStore";
import { useStore } from "../session/useStore";
import { pageRows } from "./palette";
import type { SignedInParts } from "./parts";
import { foundationRoutes, frameRoute, rootRoute, routerOptions, signInRoutes } from "./routes";

const homePage = createRoute({
  getParentRoute: () => frameRoute,
  path: "/home",
  component: () => <h1>Home page</h1>,
});
const otherPage = createRoute({
  getParentRoute: () => frameRoute,
  path: "/other",
  component: () => <h1>Other page</h1>,
});
const routeTree = rootRoute.addChildren([
  ...signInRoutes,
  frameRoute.addChildren([...foundationRoutes, homePage, otherPage]),
]);

// A badge count that changes from outside, as a query's data would.
let badgeCount = 3;
const badge = createListeners();

const serviceLog: string[] = [];

const parts: SignedInParts = {
  sidebar: [
    { label: "Home", to: "/home", key: "1", icon: null },
    {
      label: "Other",
      to: "/other",
      key: "2",
      icon: null,
      alsoActive: (pathname) => pathname === "/settings",
      useBadge: () => useStore(badge, () => badgeCount),
    },
  ],
  palette: [
    {
      name: "other",
      useRows: (query) => pageRows(query, [{ label: "Other", hint: "elsewhere", href: "/other" }]),
    },
  ],
  services: [
    {
      name: "probe",
      useService: () =>
        useEffect(() => {
          serviceLog.push("start");
          return () => void serviceLog.push("stop");
        }, []),
    },
  ],
  tray: [],
  banners: [{ name: "probe", Banner: () => <p>Probe banner</p> }],
  signOut: [],
};

const loaded = Promise.resolve(parts);

async function openAt(path: string) {
  const router = createRouter({
    ...routerOptions(createMemoryHistory({ initialEntries: [path] })),
    routeTree,
    context: { session: sessionStore, queries: createQueryClient(), signedIn: () => loaded },
  });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  await screen.findByRole("navigation", { name: "Main" }, lazyLoad);
  return router;
}

const press = (key: string) => act(async () => void fireEvent.keyDown(window, { key, ctrlKey: true }));
// Lazy parts are compiled on first import, which can take a while when every test file runs at once.
const lazyLoad = { timeout: 5000 };

beforeEach(() => {
  localStorage.clear();
  sessionStore.signIn("tok", completeMember.email);
  fakeService({ "api/users": { user: completeMember, unread_count: 0 } });
  badgeCount = 3;
  serviceLog.length = 0;
});

afterEach(() => {
  cleanup();
  sessionStore.clear();
  vi.restoreAllMocks();
});

describe("the signed-in frame from its parts", () => {
  it("lists the sidebar entries in order, with live badges and their section keys", async () => {
    await openAt("/home");
    const links = screen.getAllByRole("link", { name: /\(Ctrl\+\d\)$/ });
    expect(links.map((l) => l.getAttribute("aria-label"))).toEqual(["Home (Ctrl+1)", "Other (Ctrl+2)"]);
    expect(links[1]?.textContent).toBe("Other3");
    act(() => {
      badgeCount = 0;
      badge.notify();
    });
    expect(links[1]?.textContent).toBe("Other");
    expect(links[0]?.getAttribute("aria-current")).toBe("page");

    await press("2");
    await screen.findByRole("heading", { name: "Other page" });
    await press(",");
    await screen.findByRole("heading", { name: "Settings" }, lazyLoad);
    // An entry can claim other paths as its own.
    expect(screen.getByRole("link", { name: "Other (Ctrl+2)" }).getAttribute("aria-current")).toBe("page");
  });

  it("runs the services while the frame shows and stops them when it goes", async () => {
    const router = await openAt("/home");
    await screen.findByText("Probe banner");
    expect(serviceLog).toEqual(["start"]);

    act(() => sessionStore.clear());
    expect(screen.queryByText("Probe banner")).toBeNull();
    await act(() => router.navigate({ to: "/login" }));
    await screen.findByRole("heading", { name: "Sign in to Quillmere" });
    expect(serviceLog).toEqual(["start", "stop"]);
  });

  it("the palette offers the sources' rows and opens the chosen one", async () => {
    await openAt("/home");
    await press("k");
    const field = await screen.findByRole("combobox", { name: "Jump to" }, lazyLoad);
    expect(screen.getByRole("option").textContent).toBe("Otherelsewhere");
    fireEvent.change(field, { target: { value: "nowhere" } });
    expect(screen.queryByRole("option")).toBeNull();
    fireEvent.change(field, { target: { value: "ELSE" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByRole("heading", { name: "Other page" });
    await waitFor(() => expect(screen.queryByRole("combobox", { name: "Jump to" })).toBeNull());
  });
});
