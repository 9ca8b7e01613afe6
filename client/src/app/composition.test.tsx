import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createOfflineCache } from "../foundation/api/persist";
import { createQueryClient } from "../foundation/api/queryClient";
import { queryKeys } from "../foundation/api/queryKeys";
import { createLastSync } from "../foundation/session/lastSync";
import { webStorage } from "../foundation/session/storage";
import { sectionTarget, sectionTargets } from "../foundation/shell/keyboard";
import { usePaletteRows } from "../foundation/shell/palette";
import type { SignedInParts } from "../foundation/shell/parts";
import { isActive } from "../foundation/shell/Sidebar";
import { combineTray } from "../foundation/shell/tray";
import { lazyPart } from "./lazyPart";
import { signedInParts } from "./signedIn";
import { signOutSteps } from "./start";

afterEach(cleanup);

describe("sign-out as assembled", () => {
  const kept = {
    "qm.theme": "dark",
    "qm.textSize": "1.2",
    "qm.alerts": '{"enabled":true}',
    "qm.chat.paneWidth": "300",
    "qm.chat.paneCollapsed": "1",
    "qm.partners.favourites": "[3]",
    "someone.else": "x",
  };
  const removed = {
    "qm.cache": "{}",
    "qm.lastSync": "1700000000000",
    "qm.drafts.ana@example.com": '{"new-post":{"text":"hi"}}',
    "qm.drafts.ben@example.com": '{"group-4":{"text":"yo"}}',
    "qm.drafts.": "{}",
    "qm.partners.recent": "[]",
  };

  function run(email: string | null, order: string[] = [], parts?: SignedInParts) {
    localStorage.clear();
    for (const [k, v] of Object.entries({ ...kept, ...removed })) localStorage.setItem(k, v);
    const storage = webStorage();
    const lastSync = createLastSync(storage);
    const steps = signOutSteps({
      router: {
        navigate: vi.fn(
          async () =>
            void order.push(`login, recent partners: ${localStorage.getItem("qm.partners.recent")}`),
        ),
      },
      signedIn: { current: () => parts },
      storage,
      kv: { del: vi.fn(async (key: string) => void order.push(`kv ${key}`)) },
      lastSync,
      queries: { clear: () => order.push("query cache") },
      savedCache: createOfflineCache({
        queryClient: createQueryClient(),
        storage: () => localStorage,
        owner: () => null,
        apiBase: "https://service.test/",
        appVersion: "1.0.0",
      }),
    });
    for (const step of steps) step.run({ email });
    return { order, lastSync };
  }

  it("removes exactly the member's keys, keeps the computer's, and ends at sign-in", () => {
    const { order, lastSync } = run("Ana@Example.com");
    const left = Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]));
    expect(left).toEqual(kept);
    expect(lastSync.get()).toBeNull();
    expect(order).toEqual(["query cache", "kv post-photos:ana@example.com", "login, recent partners: null"]);
  });

  it("the signed-in parts stop their work before anything else goes", () => {
    const order: string[] = [];
    const socket = { name: "close the socket", run: () => void order.push("socket") };
    run(null, order, { ...signedInParts, signOut: [socket] });
    expect(order).toEqual(["socket", "query cache", "login, recent partners: null"]);
  });
});

describe("the signed-in parts as assembled", () => {
  const groups = [
    { id: 4, name: "Travel desk", description: null, unread_count: 0 },
    { id: 9, name: "Board prep", description: "quarterly", unread_count: 3 },
  ];

  function withGroups() {
    const client = createQueryClient();
    client.setQueryData(queryKeys.groups(""), {
      pages: [{ data: groups, current_page: 1, last_page: 1 }],
      pageParams: [1],
    });
    client.setQueryData(queryKeys.partnersAll(), {
      pages: [
        { data: [{ id: 5, company_name: "Lumen Energy", location: "Leeds" }], current_page: 1, last_page: 1 },
      ],
      pageParams: [1],
    });
    return ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
  }

  it.each([
    ["/home", "Home"],
    ["/post/3", "Home"],
    ["/saved", "Home"],
    ["/chat", "Chat"],
    ["/chat/4", "Chat"],
    ["/partners", "Partners"],
    ["/chatter", null],
    ["/settings", null],
  ])("on %s the current sidebar entry is %s", (pathname, label) => {
    const current = signedInParts.sidebar.filter((e) => isActive(e, pathname)).map((e) => e.label);
    expect(current).toEqual(label === null ? [] : [label]);
  });

  it("sidebar order and section keys: Home, Chat, Partners, then Settings", () => {
    expect(signedInParts.sidebar.map((e) => `${e.key} ${e.label} ${e.to}`)).toEqual([
      "1 Home /home",
      "2 Chat /chat",
      "3 Partners /partners",
    ]);
    const targets = sectionTargets(signedInParts.sidebar);
    const key = (k: string) =>
      sectionTarget(
        { key: k, ctrlKey: true, metaKey: false, altKey: false, shiftKey: false },
        false,
        targets,
      );
    expect(["1", "2", "3", ","].map(key)).toEqual(["/home", "/chat", "/partners", "/settings"]);
  });

  it("the palette lists conversations, partners, then the pages in their order", () => {
    localStorage.setItem("qm.partners.recent", JSON.stringify([{ id: 8, company_name: "Gone Ltd" }]));
    const { result, rerender } = renderHook((query: string) => usePaletteRows(signedInParts.palette, query), {
      wrapper: withGroups(),
      initialProps: "",
    });
    expect(result.current.map((r) => `${r.section}: ${r.label} → ${r.href}`)).toEqual([
      "Conversations: Board prep → /chat/9",
      "Conversations: Travel desk → /chat/4",
      "Recent partners: Gone Ltd → /partners?id=8&q=Gone+Ltd",
      "Go to: Home → /home",
      "Go to: Chat → /chat",
      "Go to: Partners → /partners",
      "Go to: Saved posts → /saved",
      "Go to: Notifications → /notifications",
      "Go to: Settings → /settings",
      "Go to: Display settings → /settings/display",
      "Go to: Blocked members → /settings/blocked",
      "Go to: Crest Pass → /settings/crest-pass",
      "Go to: Alert settings → /settings/notifications",
    ]);
    rerender("lee");
    expect(result.current.map((r) => `${r.section}: ${r.label} → ${r.href}`)).toEqual([
      "Partners: Lumen Energy → /partners?id=5",
    ]);
    localStorage.clear();
  });

  it("the chat badge and the tray follow the cached group list", () => {
    const chat = signedInParts.sidebar.find((e) => e.label === "Chat");
    const { result } = renderHook(
      () => ({
        badge: chat?.useBadge?.(),
        tray: combineTray(signedInParts.tray.map((part) => part.useShare())),
      }),
      { wrapper: withGroups() },
    );
    expect(result.current).toEqual({
      badge: 3,
      tray: { count: 3, groups: [{ id: 9, name: "Board prep", unread: 3 }], paused: false },
    });
  });
});

describe("a part loaded on first use", () => {
  it("loads once for every caller, and is there only once loaded", async () => {
    const importer = vi.fn(async () => "parts");
    const part = lazyPart(importer);
    expect(part.current()).toBeUndefined();
    const first = part.load();
    expect(part.load()).toBe(first);
    expect(part.current()).toBeUndefined();
    await expect(first).resolves.toBe("parts");
    expect(part.current()).toBe("parts");
    expect(importer).toHaveBeenCalledOnce();
  });

  it("tries again after a failed load", async () => {
    const importer = vi.fn().mockRejectedValueOnce(new Error("chunk lost")).mockResolvedValue("parts");
    const part = lazyPart<string>(importer);
    await expect(part.load()).rejects.toThrow("chunk lost");
    expect(part.current()).toBeUndefined();
    await expect(part.load()).resolves.toBe("parts");
    expect(importer).toHaveBeenCalledTimes(2);
  });
});
