import { describe, expect, it } from "vitest";
import { historyKey, type KeyPress, layerAction, sectionTarget } from "./keyboard";
import { clampSelection, paletteRows } from "./palette";
import { isActive, navTooltip } from "./Sidebar";
import { parseSearch, stringifySearch } from "./search";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("keyboard layer", () => {
  it.each([
    [press("f", { ctrlKey: true }), false, "find"],
    [press("F", { metaKey: true }), true, "find"],
    [press("k", { metaKey: true }), true, "palette"],
    [press("k", { ctrlKey: true }), false, null],
    [press("/", { ctrlKey: true }), false, "shortcuts"],
    [press("?", { metaKey: true, shiftKey: true }), true, "shortcuts"],
    [press("f"), true, null],
  ])("%j signed in %s → %s", (e, signedIn, action) => {
    expect(layerAction(e, signedIn)).toBe(action);
  });

  it.each([
    [press("1", { metaKey: true }), true, "/home"],
    [press("2", { ctrlKey: true }), false, "/chat"],
    [press("3", { ctrlKey: true }), true, null],
    [press(",", { metaKey: true }), true, "/settings"],
    [press("1", { metaKey: true, shiftKey: true }), true, null],
    [press("1", { ctrlKey: true, altKey: true }), false, null],
  ])("section %j mac %s → %s", (e, mac, target) => {
    expect(sectionTarget(e, mac)).toBe(target);
  });

  it.each([
    [press("[", { metaKey: true }), true, false, "back"],
    [press("]", { metaKey: true }), true, true, "forward"],
    [press("]", { metaKey: true, shiftKey: true }), true, false, null],
    [press("ArrowLeft", { altKey: true }), false, false, "back"],
    [press("ArrowRight", { altKey: true }), false, false, "forward"],
    [press("ArrowLeft", { altKey: true }), false, true, null],
  ])("history %j mac %s typing %s → %s", (e, mac, typing, move) => {
    expect(historyKey(e, mac, typing)).toBe(move);
  });
});

describe("command palette rows", () => {
  const groups = Array.from({ length: 12 }, (_, i) => ({
    id: i + 1,
    name: `Group ${i + 1}`,
    description: i === 4 ? "travel desk" : null,
    unread_count: i === 9 || i === 10 ? 2 : 0,
  }));

  it("empty query: 8 groups with unread first, then all ten pages", () => {
    const rows = paletteRows("  ", groups);
    const convos = rows.filter((r) => r.section === "Conversations");
    expect(convos.map((r) => r.href)).toEqual([
      "/chat/10",
      "/chat/11",
      "/chat/1",
      "/chat/2",
      "/chat/3",
      "/chat/4",
      "/chat/5",
      "/chat/6",
    ]);
    expect(rows.filter((r) => r.section === "Go to")).toHaveLength(10);
  });

  it("matches hints and descriptions, ignoring case", () => {
    expect(paletteRows("DARK MODE", groups).map((r) => r.label)).toEqual(["Display settings"]);
    expect(paletteRows("travel", groups).map((r) => r.href)).toEqual(["/chat/5"]);
    expect(paletteRows("zzz", groups)).toEqual([]);
  });

  it("keeps the selection inside a shrunken list", () => {
    expect(clampSelection(5, 3)).toBe(2);
    expect(clampSelection(1, 3)).toBe(1);
    expect(clampSelection(4, 0)).toBe(0);
  });
});

describe("sidebar", () => {
  it.each([
    ["/home", "/home", true],
    ["/home", "/post/3", true],
    ["/home", "/saved", true],
    ["/chat", "/chat/4", true],
    ["/chat", "/chatter", false],
    ["/partners", "/home", false],
  ] as const)("%s active on %s: %s", (to, path, active) => {
    expect(isActive({ to }, path)).toBe(active);
  });

  it("tooltips name the shortcut per system", () => {
    expect(navTooltip({ label: "Chat", key: "2" }, true)).toBe("Chat (⌘2)");
    expect(navTooltip({ label: "Chat", key: "2" }, false)).toBe("Chat (Ctrl+2)");
  });
});

describe("query text", () => {
  it("keeps every value as text and drops empty ones when writing", () => {
    expect(parseSearch("?code=00123&email=a%40b.co&code=2")).toEqual({ code: "00123", email: "a@b.co" });
    expect(stringifySearch({ redirect: "/chat/7?x=1", empty: "", none: undefined })).toBe(
      "?redirect=%2Fchat%2F7%3Fx%3D1",
    );
  });
});
