import { beforeEach, describe, expect, it, vi } from "vitest";
import { createLastSync } from "./lastSync";
import type { LocalKv } from "./localKv";
import { createSessionStore } from "./sessionStore";
import { installSignOutCleanup } from "./signOut";
import { webStorage } from "./storage";

const storage = webStorage();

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
  "qm.drafts.ana@example.com": '{"new-post":{"text":"hi"}}',
  "qm.drafts.ben@example.com": '{"group-4":{"text":"yo"}}',
  "qm.drafts.": "{}",
  "qm.partners.recent": "[]",
};

function setUp(extra: Record<string, string> = {}) {
  localStorage.clear();
  for (const [k, v] of Object.entries({ ...kept, ...removed, ...extra })) localStorage.setItem(k, v);
  const session = createSessionStore(storage, null);
  const lastSync = createLastSync(storage);
  const kv = { get: vi.fn(), set: vi.fn(), del: vi.fn(async () => {}) } satisfies LocalKv;
  const order: string[] = [];
  const deps = {
    session,
    storage,
    kv,
    lastSync,
    clearQueryCache: vi.fn(() => order.push("cache")),
    dropPendingCacheWrite: vi.fn(() => order.push("pending")),
    navigateToLogin: vi.fn(() => order.push(`login:${localStorage.getItem("qm.partners.recent")}`)),
  };
  installSignOutCleanup(deps);
  return { ...deps, order };
}

describe("sign-out clean-up", () => {
  beforeEach(() => localStorage.clear());

  it("removes exactly the member's keys and keeps the computer's", () => {
    const t = setUp();
    t.session.signIn("tok", "Ana@Example.com");
    t.lastSync.touch();
    expect(localStorage.getItem("qm.lastSync")).not.toBeNull();
    t.session.clear();

    const left = Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]));
    expect(left).toEqual(kept);
    expect(t.lastSync.get()).toBeNull();
    expect(t.kv.del).toHaveBeenCalledWith("post-photos:ana@example.com");
    expect(t.order).toEqual(["cache", "pending", "login:null"]);
  });

  it("does nothing on sign-in, or when a new sign-in replaces the member", () => {
    const t = setUp();
    t.session.signIn("tok", "ana@example.com");
    t.session.signIn("tok2", "ben@example.com");
    expect(t.clearQueryCache).not.toHaveBeenCalled();
    expect(localStorage.getItem("qm.drafts.ana@example.com")).not.toBeNull();
  });

  it("cleans up when only an e-mail was left", () => {
    const t = setUp({ "qm.email": "Ana@example.com" });
    t.session.clear();
    expect(t.clearQueryCache).toHaveBeenCalledOnce();
    expect(t.kv.del).toHaveBeenCalledWith("post-photos:ana@example.com");
    expect(localStorage.getItem("qm.email")).toBeNull();
  });
});
