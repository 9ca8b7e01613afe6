import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../foundation/api/queryClient";
import type { SignedInParts } from "../foundation/shell/parts";
import { createAppRouter } from "./routes";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const noParts = Promise.resolve<SignedInParts>({
  sidebar: [],
  palette: [],
  services: [],
  tray: [],
  banners: [],
  overlays: [],
  signOut: [],
});

function routerAt(path: string, token: string | null) {
  const queries = { invalidateQueries: vi.fn(async () => {}) };
  const router = createAppRouter(
    { session: { token: () => token }, queries, signedIn: () => noParts },
    createMemoryHistory({ initialEntries: [path] }),
  );
  return { router, queries };
}

async function land(path: string, token: string | null = "tok") {
  const { router } = routerAt(path, token);
  await router.load();
  const { pathname, searchStr } = router.state.location;
  return pathname + searchStr;
}

describe("route guards and redirects", () => {
  it("a signed-out member is sent to sign-in with the page to come back to", async () => {
    expect(await land("/partners?q=ab&id=4", null)).toBe("/login?redirect=%2Fpartners%3Fq%3Dab%26id%3D4");
  });

  it.each([
    ["/login?redirect=%2Fchat%2F7", "/chat/7"],
    ["/login?redirect=%2F%2Fevil.example", "/home"],
    ["/login", "/home"],
    ["/", "/home"],
    ["/post?post_id=12&comment_id=5", "/post/12?comment=5"],
    ["/post?post_id=12&post_comment_id=6&comment_id=5&parent_id=0", "/post/12?comment=6"],
    ["/post?notification_id=abc", "/home"],
    ["/chat?chat_id=3&message_id=0", "/chat/3"],
    ["/chat?chat_id=3&message_id=40", "/chat/3?message=40"],
    ["/event?notification_id=n1", "/home"],
  ])("%s → %s", async (from, to) => {
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response("{}", { status: 200 }));
    expect(await land(from)).toBe(to);
  });

  it("the consume screen works signed in or out and keeps its code as text", async () => {
    expect(await land("/magic-link/consume?code=00123", null)).toBe("/magic-link/consume?code=00123");
  });
});

describe("keyboard layer on the sign-in screen", () => {
  it("Ctrl+K does nothing, Ctrl+F opens the find bar unless a screen takes it", async () => {
    const { router } = routerAt("/login", null);
    await router.load();
    render(
      <QueryClientProvider client={createQueryClient()}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    await screen.findByRole("heading", { name: "Sign in to Quillmere" });
    act(() => void fireEvent.keyDown(window, { key: "k", ctrlKey: true }));
    expect(screen.queryByLabelText("Jump to")).toBeNull();

    const takeIt = (e: Event) => e.preventDefault();
    window.addEventListener("qm:find", takeIt);
    act(() => void fireEvent.keyDown(window, { key: "f", ctrlKey: true }));
    expect(screen.queryByLabelText("Find in page")).toBeNull();
    window.removeEventListener("qm:find", takeIt);

    act(() => void fireEvent.keyDown(window, { key: "f", ctrlKey: true }));
    const field = await screen.findByLabelText("Find in page");
    fireEvent.change(field, { target: { value: "quill" } });
    // jsdom has no window.find.
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByRole("status", { name: "Find isn't available here" });

    act(() => void fireEvent.keyDown(window, { key: "/", ctrlKey: true }));
    await screen.findByRole("dialog", { name: "Keyboard shortcuts" });
  });
});
