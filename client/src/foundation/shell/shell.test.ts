import { describe, expect, it } from "vitest";
import { historyKey, type KeyPress, layerAction, sectionTarget, sectionTargets } from "./keyboard";
import { clampSelection, foundationPageLinks, pageRows } from "./palette";
import { isActive, navTooltip } from "./Sidebar";
import { parseSearch, stringifySearch } from "./search";
import { combineTray } from "./tray";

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

  // The sidebar's keys, then Settings on ","; an entry cannot take Settings' key from it.
  const targets = sectionTargets([
    { key: "1", to: "/home" },
    { key: "2", to: "/chat" },
  ]);

  it.each([
    [press("1", { metaKey: true }), true, "/home"],
    [press("2", { ctrlKey: true }), false, "/chat"],
    [press("3", { ctrlKey: true }), false, null],
    [press("2", { ctrlKey: true }), true, null],
    [press(",", { metaKey: true }), true, "/settings"],
    [press("1", { metaKey: true, shiftKey: true }), true, null],
    [press("1", { ctrlKey: true, altKey: true }), false, null],
    [press("constructor", { ctrlKey: true }), false, null],
  ])("section %j mac %s → %s", (e, mac, target) => {
    expect(sectionTarget(e, mac, targets)).toBe(target);
  });

  it("the first entry with a key keeps it", () => {
    const taken = sectionTargets([
      { key: "1", to: "/a" },
      { key: "1", to: "/b" },
    ]);
    expect(taken.get("1")).toBe("/a");
    expect(taken.get(",")).toBe("/settings");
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
  it("matches labels and hints, ignoring case and surrounding spaces", () => {
    expect(pageRows("  DARK MODE ", foundationPageLinks).map((r) => r.label)).toEqual(["Display settings"]);
    expect(pageRows("settings", foundationPageLinks).map((r) => r.href)).toEqual([
      "/settings",
      "/settings/display",
      "/settings/notifications",
    ]);
    expect(pageRows("  ", foundationPageLinks)).toHaveLength(foundationPageLinks.length);
    expect(pageRows("zzz", foundationPageLinks)).toEqual([]);
  });

  it("keeps the selection inside a shrunken list", () => {
    expect(clampSelection(5, 3)).toBe(2);
    expect(clampSelection(1, 3)).toBe(1);
    expect(clampSelection(4, 0)).toBe(0);
  });
});

describe("sidebar", () => {
  const alsoSaved = (pathname: string) => pathname === "/saved";

  it.each([
    ["/home", "/home", true],
    ["/home", "/home/", true],
    ["/chat", "/chat/4", true],
    ["/chat", "/chatter", false],
    ["/partners", "/home", false],
    ["/home", "/saved", true],
    ["/home", "/saved/1", false],
  ] as const)("%s active on %s: %s", (to, path, active) => {
    expect(isActive({ to, alsoActive: to === "/home" ? alsoSaved : undefined }, path)).toBe(active);
  });

  it("tooltips name the shortcut per system", () => {
    expect(navTooltip({ label: "Chat", key: "2" }, true)).toBe("Chat (⌘2)");
    expect(navTooltip({ label: "Chat", key: "2" }, false)).toBe("Chat (Ctrl+2)");
  });
});

describe("tray summary", () => {
  it.each([
    [[], { count: 0, groups: [], paused: false }],
    [[{ count: 2 }], { count: 2, groups: [], paused: false }],
    [
      [{ count: 2 }, { count: 5, groups: [{ id: 4, name: "Desk", unread: 5 }], paused: true }],
      { count: 7, groups: [{ id: 4, name: "Desk", unread: 5 }], paused: true },
    ],
    [
      [
        { count: 1, groups: [{ id: 1, name: "A", unread: 1 }], paused: false },
        { count: 3, groups: [{ id: 2, name: "B", unread: 3 }] },
      ],
      {
        count: 4,
        groups: [
          { id: 1, name: "A", unread: 1 },
          { id: 2, name: "B", unread: 3 },
        ],
        paused: false,
      },
    ],
  ])("%j → %j", (shares, summary) => {
    expect(combineTray(shares)).toEqual(summary);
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
