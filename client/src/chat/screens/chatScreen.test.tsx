import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryClient } from "../../foundation/api/queryClient";
import { sessionStore } from "../../foundation/session/sessionStore";
import { toastStore } from "../../foundation/ui/toast";
import { completeMember } from "../../test/service";
import { alertPrefs } from "../alerts/alertPrefs";
import { outbox } from "../outbox/instance";
import { addTypist, typingRosters } from "../typing/typingRoster";
import {
  fakeChat,
  installMatchMedia,
  lazyLoad,
  openChat,
  type RawGroup,
  renderChat,
  settled,
  viewport,
} from "./testScreen";

const me = completeMember.id;
const msg = (id: number, fields: Record<string, unknown> = {}) => ({
  id,
  user: { id: 30, name: "Bea Moss" },
  content: `text ${id}`,
  created_at: new Date(Date.now() - 5 * 60_000).toISOString(),
  ...fields,
});
const named = (id: number, name: string, fields: Record<string, unknown> = {}): RawGroup => ({
  id,
  name,
  ...fields,
});
const groupsOf = (n: number, fields: (i: number) => Record<string, unknown> = () => ({})) =>
  Array.from({ length: n }, (_, i) => named(i + 1, `Group ${i + 1}`, fields(i + 1)));

const rowOf = (name: string) => {
  const link = screen
    .getAllByRole("link")
    .find((l) => l.closest("li")?.querySelector(".qm-group-name")?.textContent === name);
  if (!link) throw new Error(`no row ${name}`);
  return link.closest("li") as HTMLElement;
};
const rowNames = () => [...document.querySelectorAll(".qm-group-name")].map((n) => n.textContent);
const toasts = () => toastStore.get().map((t) => `${t.kind}: ${t.message}`);

beforeEach(() => {
  localStorage.clear();
  viewport.set(1200);
  installMatchMedia();
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  toastStore.clear();
  alertPrefs.set({ mutedGroups: [] });
  typingRosters.clear();
  for (const e of outbox.entries()) outbox.remove(e.id);
  sessionStore.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("group rows", () => {
  it("show preview, unread count, level and outbox marks as the group stands", async () => {
    fakeChat([
      named(1, "Own", {
        latest_message: msg(1, { user: { id: me, name: "Ana Lind", has_crest_pass: true } }),
      }),
      named(2, "Crowned", {
        unread_count: 3,
        latest_message: msg(2, { user: { id: 30, name: "Bea Moss", has_crest_pass: true } }),
      }),
      named(3, "Deleted", { latest_message: msg(3, { is_deleted: true, content: null }) }),
      named(4, "Quiet", { description: "Say hello" }),
      named(5, "Empty", { unread_count: 250 }),
      named(6, "Photo", {
        latest_message: msg(6, { type: "image", content: null, user: { id: 30, name: null } }),
      }),
      named(7, "Off", { notification_level: "none" }),
      named(8, "Local", { notification_level: "mentions" }),
      named(9, "Both", { notification_level: "none" }),
      named(10, "Mentions", { notification_level: "mentions" }),
      named(11, "Failing", { latest_message: msg(11) }),
      named(12, "Going", { latest_message: msg(12) }),
    ]);
    alertPrefs.set({ mutedGroups: [8, 9] });
    vi.spyOn(outbox, "entries").mockReturnValue([
      { id: "a", groupId: 11, kind: "text", content: "x", replyTo: null, status: "sending", error: null },
      { id: "b", groupId: 11, kind: "text", content: "y", replyTo: null, status: "error", error: "nope" },
      { id: "c", groupId: 12, kind: "text", content: "z", replyTo: null, status: "sending", error: null },
    ] as never);
    await openChat("/chat");
    await screen.findByText("Own", undefined, lazyLoad);

    const preview = (name: string) => rowOf(name).querySelector(".qm-group-preview")?.textContent;
    const table: [string, string | undefined][] = [
      ["Own", "You: text 1"],
      ["Crowned", "Bea: text 2"],
      ["Deleted", "This message was deleted"],
      ["Quiet", "Say hello"],
      ["Empty", "No messages yet"],
      ["Photo", "📷 Photo"],
      ["Failing", "Message not sent"],
      ["Going", "Sending…"],
    ];
    expect(table.map(([name]) => [name, preview(name)])).toEqual(table);
    expect(rowOf("Deleted").querySelector(".qm-group-deleted")).not.toBeNull();
    expect(within(rowOf("Own")).queryByRole("img", { name: "Crest Pass member" })).toBeNull();
    expect(within(rowOf("Crowned")).getByRole("img", { name: "Crest Pass member" })).toBeDefined();

    expect(rowOf("Crowned").querySelector(".qm-count-badge")?.textContent).toBe("3");
    expect(rowOf("Crowned").querySelector(".qm-group-name-unread")).not.toBeNull();
    expect(rowOf("Empty").querySelector(".qm-count-badge")?.textContent).toBe("99+");
    expect(rowOf("Own").querySelector(".qm-count-badge")).toBeNull();
    expect(rowOf("Own").querySelector(".qm-group-name-unread")).toBeNull();
    expect(rowOf("Own").querySelector(".qm-group-time")?.textContent).toBe("5m");

    const marks = (name: string) =>
      [...rowOf(name).querySelectorAll(".qm-level-mark")].map((m) => m.getAttribute("aria-label"));
    expect(["Off", "Local", "Both", "Mentions", "Own"].map(marks)).toEqual([
      ["Muted"],
      ["Muted"],
      ["Muted"],
      ["Mentions only"],
      [],
    ]);
  });

  it("show hostile group names and previews as plain text, never as markup", async () => {
    const hostile = [
      '<img src=x onerror="alert(1)">',
      "&lt;b&gt;bold&lt;/b&gt;",
      "\u202Egnp.exe",
      "A".repeat(500),
      "   ",
      "Zero\u200Bwidth\u0000null",
      "{{constructor}}",
    ];
    fakeChat(
      hostile.map((name, i) =>
        named(i + 1, name, { latest_message: msg(i + 1, { content: name, user: { id: 30, name } }) }),
      ),
    );
    await openChat("/chat");
    await waitFor(
      () => expect(document.querySelectorAll(".qm-group-row")).toHaveLength(hostile.length),
      lazyLoad,
    );
    expect(document.querySelector(".qm-group-rows img:not(.qm-avatar)")).toBeNull();
    expect(rowNames()).toEqual(hostile);
    for (const name of hostile) {
      const row = document.querySelectorAll(".qm-group-row")[hostile.indexOf(name)] as HTMLElement;
      expect(row.querySelector(".qm-group-preview-text")?.textContent).toBe(name.trim());
      expect(row.querySelector(".qm-group-more")?.getAttribute("aria-label")).toBe(
        `More actions for ${name}`,
      );
    }
  });
});

describe("searching the groups", () => {
  it("waits for the typing to settle, pages to the end, and says when nothing matches", async () => {
    const chat = fakeChat([...groupsOf(20, () => ({})), named(21, "Other")]);
    const observers: { fire: () => void }[] = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private readonly callback: IntersectionObserverCallback) {}
        observe() {
          observers.push({ fire: () => this.callback([{ isIntersecting: true } as never], this as never) });
        }
        disconnect() {}
      },
    );
    await openChat("/chat");
    await screen.findByText("Group 1", undefined, lazyLoad);
    const field = screen.getByRole("searchbox", { name: "Search groups" });

    fireEvent.change(field, { target: { value: "  group " } });
    fireEvent.change(field, { target: { value: "  group" } });
    await waitFor(() => expect(chat.log).toContain("GET api/chat-groups?page=1&search=group"));
    expect(chat.log.filter((l) => l.includes("search=group "))).toEqual([]);
    await waitFor(() => expect(rowNames()).toHaveLength(15));
    expect(rowNames()).not.toContain("Other");

    act(() => observers.at(-1)?.fire());
    await waitFor(() => expect(rowNames()).toHaveLength(20));
    expect(chat.log).toContain("GET api/chat-groups?page=2&search=group");

    fireEvent.change(field, { target: { value: "zzz" } });
    expect(await screen.findByText("No groups match")).toBeDefined();
    expect(screen.getByText("Nothing called “zzz”.")).toBeDefined();

    fireEvent.keyDown(field, { key: "Escape" });
    expect((field as HTMLInputElement).value).toBe("");
    await waitFor(() => expect(rowNames()).toEqual(groupsOf(15).map((g) => g.name)));
  });

  it("shows the error with Try again when nothing can be shown, and the empty list's own words", async () => {
    const chat = fakeChat([]);
    chat.failing.add("GET api/chat-groups");
    renderChat("/chat");
    const retry = await screen.findByRole("button", { name: "Try again" }, { timeout: 15_000 });
    expect(screen.getByText("Server trouble")).toBeDefined();
    chat.failing.clear();
    fireEvent.click(retry);
    expect(await screen.findByText("No groups yet")).toBeDefined();
    expect(screen.getByText("You'll see your community groups here.")).toBeDefined();
  }, 20_000);
});

describe("notification levels from the row menu", () => {
  it.each([
    ["succeeds", false, ["Muted"], "success: Notifications off"],
    ["fails", true, [], "error: Server trouble"],
  ])("a change that %s shows at once and toasts", async (_, fail, after, toast) => {
    const chat = fakeChat([named(1, "General", { unread_count: 2 })]);
    if (fail) chat.failing.add("PATCH api/chat-groups/1/notification-level");
    const release = chat.hold("PATCH api/chat-groups/1/notification-level");
    await openChat("/chat");
    const row = await screen
      .findByText("General", undefined, lazyLoad)
      .then((n) => n.closest("li") as HTMLElement);
    fireEvent.click(within(row).getByRole("button", { name: "More actions for General" }));
    const menu = screen.getByRole("menu");
    expect(
      [...menu.querySelectorAll("[role^=menuitem]")].map(
        (i) => `${i.textContent}${i.getAttribute("aria-checked") === "true" ? " *" : ""}`,
      ),
    ).toEqual(["Open", "Mark as read", "✓Notify: All messages *", "Notify: Mentions only", "Notify: Off"]);
    fireEvent.click(within(menu).getByRole("menuitemradio", { name: "Notify: Off" }));
    const marks = () => [...row.querySelectorAll(".qm-level-mark")].map((m) => m.getAttribute("aria-label"));
    await waitFor(() => expect(marks()).toEqual(["Muted"]));
    expect(toasts()).toEqual([]);
    release();
    await waitFor(() => expect(toasts()).toEqual([toast]));
    await waitFor(() => expect(marks()).toEqual(after));
  });

  it("offers unmuting only for a locally muted group, and marks one group read", async () => {
    const chat = fakeChat([named(1, "General", { unread_count: 2 }), named(2, "Quiet")]);
    alertPrefs.set({ mutedGroups: [1] });
    await openChat("/chat");
    const row = await screen
      .findByText("General", undefined, lazyLoad)
      .then((n) => n.closest("li") as HTMLElement);
    fireEvent.contextMenu(within(row).getByRole("link"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Unmute alerts on this computer" }));
    expect(alertPrefs.get().mutedGroups).toEqual([]);

    fireEvent.keyDown(within(row).getByRole("link"), { key: "F10", shiftKey: true });
    expect(screen.queryByRole("menuitem", { name: "Unmute alerts on this computer" })).toBeNull();
    const release = chat.hold("POST api/chat-groups/1/read");
    fireEvent.click(screen.getByRole("menuitem", { name: "Mark as read" }));
    await waitFor(() => expect(row.querySelector(".qm-count-badge")).toBeNull());
    expect(chat.log).toContain("POST api/chat-groups/1/read");
    release();

    const quiet = rowOf("Quiet");
    fireEvent.keyDown(within(quiet).getByRole("link"), { key: "ContextMenu" });
    expect(screen.getByRole("menuitem", { name: "Mark as read" }).getAttribute("aria-disabled")).toBe("true");
  });
});

describe("Mark all read", () => {
  it("clears the filtered rows at once, then marks every unread group of the whole list", async () => {
    const chat = fakeChat(groupsOf(20, (id) => ({ unread_count: id % 2 })));
    await openChat("/chat");
    await screen.findByText("Group 1", undefined, lazyLoad);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search groups" }), {
      target: { value: "Group 1" },
    });
    await waitFor(() => expect(chat.log).toContain("GET api/chat-groups?page=1&search=Group 1"));
    await waitFor(() => expect(rowNames()).not.toContain("Group 2"));
    chat.log.length = 0;

    const release = chat.hold("GET api/chat-groups");
    fireEvent.click(screen.getByRole("button", { name: "Mark all read" }));
    await waitFor(() => expect(document.querySelectorAll(".qm-group-rows .qm-count-badge")).toHaveLength(0));
    expect(screen.queryByRole("button", { name: "Mark all read" })).toBeNull();
    expect(chat.log.filter((l) => l.startsWith("POST"))).toEqual([]);
    release();
    const odd = Array.from({ length: 10 }, (_, i) => `POST api/chat-groups/${2 * i + 1}/read`);
    await waitFor(() => expect(chat.log.filter((l) => l.startsWith("POST")).sort()).toEqual(odd.sort()));
    expect(chat.log.filter((l) => l.startsWith("GET api/chat-groups?"))).toEqual(
      expect.arrayContaining(["GET api/chat-groups?page=1&search=", "GET api/chat-groups?page=2&search="]),
    );
    expect(toasts()).toEqual([]);
  });

  it.each([
    [[3], "1 group couldn't be marked as read."],
    [[1, 3, 5], "3 groups couldn't be marked as read."],
  ])("failing groups %j are counted in the toast and the list refetches", async (failing, text) => {
    const chat = fakeChat(groupsOf(6, (id) => ({ unread_count: id % 2 })));
    for (const id of failing) chat.failing.add(`POST api/chat-groups/${id}/read`);
    await openChat("/chat");
    await screen.findByText("Group 1", undefined, lazyLoad);
    chat.log.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Mark all read" }));
    await waitFor(() => expect(toasts()).toEqual([`error: ${text}`]));
    await waitFor(() =>
      expect(chat.log.filter((l) => l === "GET api/chat-groups?page=1&search=").length).toBe(2),
    );
  });
});

describe("the split between the panes", () => {
  const handle = () => screen.getByRole("separator", { name: "Resize group list" });
  const listWidth = () => (document.querySelector(".qm-chat-list") as HTMLElement | null)?.style.width;

  it.each([
    ["abc", "320px", "320"],
    ["900", "480px", "480"],
    ["100", "240px", "240"],
    ["300.6", "301px", "301"],
  ])("a stored width of %s shows the list %s", async (stored, shown, written) => {
    fakeChat([named(1, "General")]);
    localStorage.setItem("qm.chat.paneWidth", stored);
    await openChat("/chat");
    expect(listWidth()).toBe(shown);
    expect(localStorage.getItem("qm.chat.paneWidth")).toBe(written);
  });

  it("moves with keys, drag and double-click, and is the same after the screen comes back", async () => {
    fakeChat([named(1, "General")]);
    const first = await openChat("/chat");
    const keys: [Record<string, unknown>, string][] = [
      [{ key: "ArrowRight" }, "336"],
      [{ key: "ArrowRight", shiftKey: true }, "384"],
      [{ key: "ArrowLeft" }, "368"],
      [{ key: "End" }, "480"],
      [{ key: "ArrowRight" }, "480"],
      [{ key: "Home" }, "240"],
    ];
    for (const [key, width] of keys) {
      fireEvent.keyDown(handle(), key);
      expect([handle().getAttribute("aria-valuenow"), localStorage.getItem("qm.chat.paneWidth")]).toEqual([
        width,
        width,
      ]);
    }
    fireEvent.doubleClick(handle());
    expect(listWidth()).toBe("320px");
    fireEvent.pointerDown(handle(), { button: 0, clientX: 400, pointerId: 1 });
    fireEvent.pointerMove(handle(), { clientX: 450, pointerId: 1 });
    fireEvent.pointerUp(handle(), { clientX: 450, pointerId: 1 });
    expect(listWidth()).toBe("370px");

    fireEvent.click(screen.getByRole("button", { name: "Hide group list" }));
    expect(localStorage.getItem("qm.chat.paneCollapsed")).toBe("1");
    expect(screen.getByText(/The group list is hidden/)).toBeDefined();
    first.view.unmount();
    queryClient.clear();

    const second = renderChat("/chat");
    await screen.findByText(/The group list is hidden/, undefined, lazyLoad);
    await settled(second.router);
    fireEvent.click(screen.getByRole("button", { name: "Show groups" }));
    expect(listWidth()).toBe("370px");
    expect(handle().getAttribute("aria-valuenow")).toBe("370");
  });
});

describe("a narrow window", () => {
  it("shows one pane at a time, with Back to groups in the conversation", async () => {
    fakeChat([named(1, "General"), named(2, "Travel")]);
    viewport.set(959);
    const { router } = renderChat("/chat/1");
    await screen.findByRole("button", { name: "General: group info" }, lazyLoad);
    await settled(router);
    expect(screen.queryByRole("searchbox", { name: "Search groups" })).toBeNull();
    expect(screen.queryByRole("separator")).toBeNull();

    act(() => viewport.set(960));
    expect(screen.getByRole("searchbox", { name: "Search groups" })).toBeDefined();
    expect(screen.queryByRole("button", { name: "Back to groups" })).toBeNull();

    act(() => viewport.set(959));
    fireEvent.click(screen.getByRole("button", { name: "Back to groups" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/chat"));
    expect(screen.getByRole("searchbox", { name: "Search groups" })).toBeDefined();
    expect(screen.queryByRole("region", { name: "Conversation" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Hide group list" })).toBeNull();
  });
});

describe("moving between groups from the keyboard", () => {
  it("Down and Up in the list, Alt+Down and Alt+Up elsewhere, never past either end", async () => {
    fakeChat([named(1, "General"), named(2, "Travel"), named(3, "Jobs")]);
    const { router } = await openChat("/chat");
    await screen.findByText("General", undefined, lazyLoad);
    const path = () => router.state.location.pathname;
    const list = document.querySelector("[data-group-list]") as HTMLElement;

    fireEvent.keyDown(window, { key: "ArrowDown", altKey: true });
    await waitFor(() => expect(path()).toBe("/chat/1"));
    fireEvent.keyDown(list, { key: "ArrowDown" });
    await waitFor(() => expect(path()).toBe("/chat/2"));
    await waitFor(() =>
      expect(document.activeElement?.closest("li")?.getAttribute("data-group-id")).toBe("2"),
    );
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: "ArrowDown" });
    await waitFor(() => expect(path()).toBe("/chat/3"));
    fireEvent.keyDown(window, { key: "ArrowDown", altKey: true });
    fireEvent.keyDown(window, { key: "ArrowUp", altKey: true });
    await waitFor(() => expect(path()).toBe("/chat/2"));

    const field = screen.getByRole("searchbox", { name: "Search groups" });
    fireEvent.keyDown(field, { key: "ArrowDown", altKey: true });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    await new Promise((r) => setTimeout(r, 50));
    expect(path()).toBe("/chat/2");
    expect(rowOf("Travel").querySelector("a")?.getAttribute("aria-current")).toBe("page");
  });
});

describe("the conversation header", () => {
  it("shows the typing line in place of the description, and the level on the bell", async () => {
    fakeChat([named(1, "General", { description: "Say hello", notification_level: "mentions" })]);
    await openChat("/chat/1");
    const group = await screen.findByRole("button", { name: "General: group info" }, lazyLoad);
    expect(within(group).getByText("Say hello")).toBeDefined();
    expect(within(group).getByRole("img", { name: "Mentions only" })).toBeDefined();
    act(() => addTypist(1, 30, "Bea Moss"));
    expect(within(group).queryByText("Say hello")).toBeNull();
    expect(within(group).getByText("Bea is typing…").getAttribute("aria-live")).toBe("polite");

    const bell = screen.getByRole("button", { name: "Notifications for this group: Mentions only" });
    fireEvent.click(bell);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "All messages" }));
    await waitFor(() => expect(toasts()).toEqual(["success: Notifications on"]));
    expect(screen.getByRole("button", { name: "Notifications for this group: All messages" })).toBeDefined();
  });

  it("loads a group missing from the whole list on its own, and shows its info", async () => {
    const chat = fakeChat([
      named(1, "General"),
      named(9, "Hidden", {
        unlisted: true,
        description: "Line one\nLine two",
        created_at: "2025-03-03T12:00:00Z",
        notification_level: "none",
      }),
    ]);
    const { router } = renderChat("/chat/9");
    const group = await screen.findByRole("button", { name: "Hidden: group info" }, lazyLoad);
    await settled(router);
    // Asked for only once the whole list had loaded without it.
    expect(chat.log.indexOf("GET api/chat-groups/9")).toBeGreaterThan(
      chat.log.indexOf("GET api/chat-groups?page=1&search="),
    );
    expect(rowNames()).toEqual(["General"]);
    alertPrefs.set({ mutedGroups: [9] });

    fireEvent.click(group);
    const dialog = await screen.findByRole("dialog", { name: "Group info" });
    expect(within(dialog).getByText("Created on 3 March 2025")).toBeDefined();
    expect(within(dialog).getByText(/Line one/).textContent).toBe("Line one\nLine two");
    const radios = within(dialog).getByRole("radiogroup", { name: "Notifications for this group" });
    expect((within(radios).getByRole("radio", { name: /^Off/ }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(radios).getByRole("radio", { name: /^Mentions only/ }));
    await waitFor(() => expect(toasts()).toEqual(["success: Notifying for mentions only"]));
    fireEvent.click(within(dialog).getByRole("button", { name: "Unmute alerts on this computer" }));
    expect(alertPrefs.get().mutedGroups).toEqual([]);
  });
});
