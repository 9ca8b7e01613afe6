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
import { findNotes } from "./FindBar";
import { pageRows } from "./palette";
import type { SidebarStatus, SignedInParts } from "./parts";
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
let status: SidebarStatus | null = null;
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
      useStatus: () => useStore(badge, () => status),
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
  overlays: [{ name: "probe", Overlay: () => <p>Probe overlay</p> }],
  signOut: [],
};

const loaded = Promise.resolve(parts);

function renderAt(path: string) {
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
  return router;
}

async function openAt(path: string) {
  const router = renderAt(path);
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
  status = null;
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

  it("an entry's status draws its dot and ends its label and tooltip with its words", async () => {
    await openAt("/home");
    const link = screen.getByRole("link", { name: "Other (Ctrl+2)" });
    expect(link.querySelector(".qm-sidebar-dot")).toBeNull();
    for (const next of [
      { tone: "alert", suffix: " — 2 messages not sent" },
      { tone: "busy", suffix: " — Sending 1 message" },
    ] as const) {
      act(() => {
        status = next;
        badge.notify();
      });
      expect(link.getAttribute("aria-label")).toBe(`Other (Ctrl+2)${next.suffix}`);
      expect(link.getAttribute("title")).toBe(`Other (Ctrl+2)${next.suffix}`);
      expect(link.querySelectorAll(".qm-sidebar-dot")).toHaveLength(1);
      expect(link.querySelector(`.qm-sidebar-dot-${next.tone}`)).not.toBeNull();
    }
    // Drawn once over the frame, beside the page.
    expect(screen.getAllByText("Probe overlay")).toHaveLength(1);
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

describe("the window's layers", () => {
  it("⌘K opens the palette in the very render of the key press, held 12 % from the top", async () => {
    await openAt("/home");
    // The palette's code loads while signed in, ahead of the first ⌘K.
    await import("./CommandPalette");
    await act(async () => {});
    act(() => void fireEvent.keyDown(window, { key: "k", ctrlKey: true }));
    expect(screen.getByRole("combobox", { name: "Jump to" })).toBeTruthy();
    expect(document.querySelector(".qm-dialog-backdrop")?.classList).toContain("qm-dialog-backdrop-top");
  });

  it("an address that leads nowhere shows inside the frame when signed in", async () => {
    await openAt("/chat/4/nowhere");
    await screen.findByRole("heading", { name: "Page not found" });
    expect(screen.getByRole("navigation", { name: "Main" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to Home" }).getAttribute("href")).toBe("/home");
  });

  it("signed out, it says so too, with no frame and no detour to sign-in", async () => {
    sessionStore.clear();
    const router = renderAt("/nowhere");
    await screen.findByRole("heading", { name: "Page not found" });
    expect(router.state.location.pathname).toBe("/nowhere");
    expect(screen.queryByRole("navigation", { name: "Main" })).toBeNull();
  });
});

describe("the notifications popover", () => {
  it.each([
    ["Esc", () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" })],
    ["a press outside", () => fireEvent.pointerDown(screen.getByRole("heading", { name: "Home page" }))],
    ["the bell again", () => fireEvent.click(screen.getByRole("button", { name: "Notifications" }))],
  ])("closes on %s", async (_, close) => {
    await openAt("/home");
    const bell = screen.getByRole("button", { name: "Notifications" });
    fireEvent.click(bell);
    const popover = screen.getByRole("dialog", { name: "Notifications" });
    // A press inside leaves it open.
    fireEvent.pointerDown(popover);
    expect(screen.getByRole("dialog", { name: "Notifications" })).toBeTruthy();
    fireEvent.pointerDown(bell);
    expect(screen.getByRole("dialog", { name: "Notifications" })).toBeTruthy();
    act(() => void close());
    expect(screen.queryByRole("dialog", { name: "Notifications" })).toBeNull();
    expect(bell.getAttribute("aria-expanded")).toBe("false");
  });

  it("gives the focus back to the bell on Esc", async () => {
    await openAt("/home");
    const bell = screen.getByRole("button", { name: "Notifications" });
    fireEvent.click(bell);
    screen.getByRole("link", { name: "See all notifications" }).focus();
    fireEvent.keyDown(document.activeElement as Element, { key: "Escape" });
    expect(document.activeElement).toBe(bell);
  });
});

describe("the find bar", () => {
  // The web view's find as it behaves: it reads the page's text and every field's value, except
  // a field whose text is masked.
  let searched: { text: string; mirror: string | undefined; backwards: boolean }[] = [];
  function webViewFind(text: string, _case: boolean, backwards: boolean): boolean {
    const frame = document.querySelector<HTMLElement>(".qm-find-field-frame");
    searched.push({ text, mirror: frame?.dataset.mirror, backwards });
    const values = [...document.querySelectorAll("input")]
      .filter((field) => !field.classList.contains("qm-find-field-masked"))
      .map((field) => field.value);
    const needle = text.toLowerCase();
    return [document.body.textContent ?? "", ...values].some((t) => t.toLowerCase().includes(needle));
  }

  beforeEach(() => {
    searched = [];
    Object.defineProperty(window, "find", { value: webViewFind, configurable: true, writable: true });
  });
  afterEach(() => {
    Reflect.deleteProperty(window, "find");
  });

  async function findBar() {
    await openAt("/home");
    act(() => void fireEvent.keyDown(window, { key: "f", ctrlKey: true }));
    const field = screen.getByRole("textbox", { name: "Find in page" }) as HTMLInputElement;
    const note = () => screen.getByRole("status").getAttribute("aria-label");
    const search = async (text: string, shiftKey = false) => {
      fireEvent.change(field, { target: { value: text } });
      await act(async () => void fireEvent.keyDown(field, { key: "Enter", shiftKey }));
    };
    return { field, note, search };
  }

  it.each([
    // Only in the field itself: the field must not count.
    ["xyzzy", "No matches"],
    // The bar's own words are not the page's.
    ["No matches", "No matches"],
    ["Next match", "No matches"],
    ["home page", null],
  ])("%j → %s", async (text, outcome) => {
    const { note, search } = await findBar();
    await search("xyzzy");
    await search(text);
    expect(note()).toBe(outcome);
  });

  it("masks the field only while searching, showing its text in its place; Shift+Enter goes back", async () => {
    const { field, search } = await findBar();
    await search("Home", true);
    expect(searched).toEqual([{ text: "Home", mirror: "Home", backwards: true }]);
    expect(field.className).not.toContain("masked");
    expect((document.querySelector(".qm-find-field-frame") as HTMLElement).dataset.mirror).toBeUndefined();
  });

  it("holds no text a search could match, and typing clears the red state", async () => {
    const { field, note, search } = await findBar();
    await search("xyzzy");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(document.querySelector(".qm-find-bar")?.textContent).toBe("");
    fireEvent.change(field, { target: { value: "xyzz" } });
    expect(note()).toBeNull();
    expect(field.getAttribute("aria-invalid")).toBeNull();
  });

  it("after a match, the next key that edits puts the caret back where it was", async () => {
    const { field, search } = await findBar();
    await search("home");
    const place = vi.spyOn(field, "setSelectionRange");
    await act(async () => void fireEvent.keyDown(field, { key: "Enter" }));
    expect(place).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "s" });
    expect(place).toHaveBeenCalledExactlyOnceWith(4, 4, "none");
    fireEvent.keyDown(field, { key: "t" });
    expect(place).toHaveBeenCalledOnce();
  });

  it("says when the web view cannot find", async () => {
    Reflect.deleteProperty(window, "find");
    const { note, search } = await findBar();
    await search("Home");
    expect(note()).toBe(findNotes.unavailable);
  });
});
