import { QueryClientProvider, useQuery } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../foundation/api/errors";
import { createQueryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { ChatMessage, Reaction } from "../model/records";
import type { OutboxEntry } from "../outbox/entries";
import { conversation, message, page } from "../testing/chatFixtures";
import { type ActionRequests, createMemberActions } from "../timeline/actions";
import { flattenConversation } from "../timeline/pages";
import { createVersions } from "../timeline/versions";
import { createTimelineWrites } from "../timeline/writes";
import { ConversationRows, type ConversationRowsProps } from "./ConversationRows";
import type { RowActions } from "./env";
import { outboxStatusText } from "./OutboxRow";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const me = 1;

function actions(more: Partial<RowActions> = {}): RowActions {
  return {
    react: vi.fn(),
    deleteForEveryone: vi.fn(),
    reply: vi.fn(),
    jumpTo: vi.fn(),
    openMedia: vi.fn(),
    openProfile: vi.fn(),
    edit: vi.fn(),
    closeEdit: vi.fn(),
    copyText: vi.fn(),
    saveMedia: vi.fn(),
    copyImage: vi.fn(),
    block: vi.fn(),
    retry: vi.fn(),
    remove: vi.fn(),
    openLink: vi.fn(),
    ...more,
  };
}

function draw(messages: ChatMessage[], props: Partial<ConversationRowsProps> = {}) {
  const a = props.actions ?? actions();
  const view = render(<ConversationRows myId={me} messages={messages} actions={a} {...props} />);
  return { ...view, actions: a };
}

const row = (id: number) => document.getElementById(`message-${id}`) as HTMLElement;
/** A toolbar button of a row, which is drawn once the pointer comes over the row. */
async function toolbarButton(id: number, name: string) {
  await userEvent.hover(row(id));
  return within(row(id)).getByRole("button", { name });
}
const other = { id: 2, name: "Ann Lee" };

describe("message states", () => {
  it("a deleted message shows only the notice and its time: no quote, chips, actions or menu", () => {
    const m = message(5, {
      user: other,
      is_deleted: true,
      content: null,
      edited_at: "2025-01-01T00:00:09Z",
      reply_to: { id: 3, content: "quoted" },
      reactions: [{ emoji: "👍", count: 2, user_ids: [2, 3] }],
    });
    const { actions: a } = draw([m]);
    const r = row(5);
    expect(r.textContent).toContain("This message was deleted");
    expect(r.textContent).not.toContain("Edited");
    expect(within(r).queryByRole("button", { name: /Replying|reaction|React|Message actions/ })).toBeNull();
    fireEvent.contextMenu(r);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(a.reply).not.toHaveBeenCalled();
  });

  it("an edited message says so, with the edit time as its title", () => {
    draw([message(5, { user: other, content: "fixed", edited_at: "2025-02-03T10:20:00Z" })]);
    const edited = within(row(5)).getByText(/Edited ·/);
    expect(edited.getAttribute("title")).toMatch(/^Edited .*2025/);
    const stamp = edited.parentElement as HTMLElement;
    fireEvent.pointerOver(edited);
    expect(stamp.getAttribute("title")).toMatch(/2025/);
  });

  it.each([
    ["line one\nline two", true],
    ["two  spaces", true],
    ["plain words, @[3:Bo Chen] and https://example.test/a", false],
  ])("text %j keeps its spacing: %s", (content, kept) => {
    draw([message(5, { user: other, content })]);
    const text = row(5).querySelector(".qm-msg-text") as HTMLElement;
    expect(text.classList.contains("qm-msg-spaced")).toBe(kept);
    // Long texts take their own path.
    cleanup();
    draw([message(6, { user: other, content: `${content}${" word".repeat(120)}` })]);
    expect((row(6).querySelector(".qm-msg-text") as HTMLElement).classList.contains("qm-msg-spaced")).toBe(
      kept,
    );
  });

  it.each(["poll", "sticker", ""])("type %j reads as unsupported", (type) => {
    draw([message(5, { user: other, type, content: "ignored?" })]);
    expect(row(5).textContent).toContain("Unsupported message — update the app to see it.");
  });

  it("a reply quote names the sender and jumps to the original", async () => {
    const { actions: a } = draw([
      message(5, {
        user: other,
        reply_to: { id: 3, user: { id: 1, name: "Me" }, content: "@[9:Bo] lunch?" },
      }),
      message(6, { user: other, reply_to: { id: 4, user: null, is_deleted: true } }),
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Replying to Me: @Bo lunch?. Show original" }));
    expect(a.jumpTo).toHaveBeenCalledWith(3);
    expect(within(row(5)).getByText("You")).toBeTruthy();
    expect(
      screen.getByRole("button", { name: "Replying to a message: This message was deleted. Show original" }),
    ).toBeTruthy();
  });

  it.each([
    [{ type: "image", width: 4000, height: 1000 }, "Open image", "320px", "80px"],
    [{ type: "video", width: 100, height: 3000, duration_ms: 65_000 }, "Play video, 1:05", "120px", "320px"],
    [{ type: "video", width: null, height: null }, "Play video", "", ""],
  ])("media %j is a button of its stated size before it loads", (fields, label, width, height) => {
    draw([message(5, { user: other, media_url: "https://cdn.test/m", content: null, ...fields })]);
    const button = screen.getByRole("button", { name: label });
    expect(button.style.width).toBe(width);
    expect(button.style.height).toBe(height);
  });

  it("puts the divider right before its message and flashes the highlighted row", () => {
    draw([message(1, { user: other }), message(2, { user: other }), message(3, { user: other })], {
      dividerId: 2,
      highlightId: 3,
    });
    const divider = document.getElementById("unread-divider");
    expect(divider?.getAttribute("aria-label")).toBe("New messages");
    expect(divider?.nextElementSibling?.id).toBe("message-2");
    expect(row(3).className).toContain("qm-row-highlight");
    expect(row(2).className).toContain("qm-row-first");
  });
});

describe("hostile text", () => {
  it("names, texts, quotes and previews from others are shown as text, never as markup or links", () => {
    const anyText = fc.string({ unit: "grapheme", maxLength: 40 });
    const markup = fc.constantFrom(
      "<img src=x onerror=alert(1)>",
      "<script>x()</script>",
      '"><a href="javascript:x">',
      "&lt;b&gt;",
    );
    const text = fc.oneof(
      anyText,
      markup,
      fc.tuple(anyText, markup).map(([a, b]) => a + b),
    );
    const address = fc.constantFrom(
      "javascript:alert(1)",
      "data:text/html,x",
      "vbscript:x",
      "//evil.test",
      "https://ok.test/",
    );
    fc.assert(
      fc.property(text, text, text, address, address, (name, content, title, url, image) => {
        draw([
          message(5, {
            user: { id: 2, name, is_partner: true },
            content,
            reply_to: { id: 3, user: { id: 4, name }, content },
            link_preview: { url, image_url: image, title, description: content, site_name: name },
          }),
        ]);
        const r = row(5);
        expect(r.querySelector("script, iframe, object, embed, [onerror]")).toBeNull();
        for (const a of r.querySelectorAll("a")) expect(a.getAttribute("href")).toMatch(/^https:\/\//);
        for (const img of r.querySelectorAll("img")) {
          const src = img.getAttribute("src") ?? "";
          expect(src).toMatch(/^https:\/\//);
        }
        cleanup();
      }),
      { numRuns: 60 },
    );
  });
});

/** Rows drawn from the cached conversation, as the chat screen draws them. */
function CachedRows({ react }: { react: RowActions["react"] }) {
  const { data } = useQuery({
    queryKey: queryKeys.messages(4),
    queryFn: () => Promise.reject(),
    enabled: false,
  });
  const messages = flattenConversation(data as Parameters<typeof flattenConversation>[0]);
  return <ConversationRows myId={me} messages={messages} actions={actions({ react })} />;
}

describe("reaction chips", () => {
  function withCache(reactions: Reaction[]) {
    const client = createQueryClient();
    const writes = createTimelineWrites(client);
    const setReaction = vi.fn();
    const toasts: string[] = [];
    const member = createMemberActions({
      client,
      writes,
      versions: createVersions(),
      requests: { setReaction } as unknown as ActionRequests,
      toast: { error: (m: string) => void toasts.push(m) as never, success: () => 0 as never },
    });
    client.setQueryData(
      queryKeys.messages(4),
      conversation({ ...page([]), messages: [message(5, { user: other, reactions })] }),
    );
    render(
      <QueryClientProvider client={client}>
        <CachedRows react={(m, emoji) => member.toggleReaction(4, m, me, emoji)} />
      </QueryClientProvider>,
    );
    return { setReaction, toasts };
  }

  const chips = () =>
    within(row(5))
      .queryAllByRole("button", { name: /reactions?(, including you)?$/ })
      .map(
        (c) =>
          `${c.getAttribute("aria-label")}${c.getAttribute("aria-pressed") === "true" ? " [pressed]" : ""}`,
      );

  function deferred<T>() {
    let settle!: { resolve: (v: T) => void; reject: (e: unknown) => void };
    const promise = new Promise<T>((resolve, reject) => {
      settle = { resolve, reject };
    });
    return { promise, ...settle };
  }

  it.each([
    [
      "adding one",
      [{ emoji: "👍", count: 1, user_ids: [2] }],
      "👍 1 reaction",
      "👍",
      ["👍 2 reactions, including you [pressed]"],
    ],
    [
      "taking one's own away",
      [{ emoji: "❤️", count: 2, user_ids: [2, me] }],
      "❤️ 2 reactions, including you",
      null,
      ["❤️ 1 reaction"],
    ],
  ])("%s shows at once, then what the service answers", async (_, before, press, sent, shown) => {
    const s = withCache(before);
    const answer = deferred<{ reactions: Reaction[] }>();
    s.setReaction.mockReturnValueOnce(answer.promise);
    await userEvent.click(screen.getByRole("button", { name: press }));
    expect(s.setReaction).toHaveBeenCalledWith(4, 5, sent);
    expect(chips()).toEqual(shown);
    await act(async () => answer.resolve({ reactions: [{ emoji: "🎉", count: 3, user_ids: [2, 3, me] }] }));
    // The cache tells its subscribers on the next task.
    await waitFor(() => expect(chips()).toEqual(["🎉 3 reactions, including you [pressed]"]));
  });

  it("a failure puts back exactly the chips shown before, with a toast", async () => {
    const before = [
      { emoji: "👍", count: 2, user_ids: [me, 2] },
      { emoji: "😂", count: 1, user_ids: [3] },
    ];
    const s = withCache(before);
    const answer = deferred<never>();
    s.setReaction.mockReturnValueOnce(answer.promise);
    const shown = chips();
    await userEvent.click(screen.getByRole("button", { name: "😂 1 reaction" }));
    expect(chips()).toEqual(["😂 2 reactions, including you [pressed]", "👍 1 reaction"]);
    await act(async () => answer.reject(new ApiError(500, "Server on fire")));
    await waitFor(() => expect(chips()).toEqual(shown));
    expect(s.toasts).toEqual(["Server on fire"]);
  });

  it("the picker reacts, removes the current one, and moves focus with the arrows", async () => {
    const react = vi.fn();
    draw([message(5, { user: other, reactions: [{ emoji: "😂", count: 1, user_ids: [me] }] })], {
      actions: actions({ react }),
    });
    const opener = await toolbarButton(5, "React");
    await userEvent.click(opener);
    const picker = screen.getByRole("dialog", { name: "React to message" });
    expect(document.activeElement?.getAttribute("aria-label")).toBe("React 👍");
    await userEvent.keyboard("{ArrowLeft}");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("More reactions");
    await userEvent.keyboard("{ArrowRight}{ArrowRight}");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("React ❤️");
    await userEvent.keyboard("{Escape}");
    expect(picker.isConnected).toBe(false);
    expect(document.activeElement).toBe(opener);

    await userEvent.click(opener);
    await userEvent.click(screen.getByRole("button", { name: "Remove 😂" }));
    expect(react).toHaveBeenLastCalledWith(expect.objectContaining({ id: 5 }), null);
    await userEvent.click(opener);
    await userEvent.click(screen.getByRole("button", { name: "More reactions" }));
    expect(within(screen.getByRole("dialog")).getByRole("heading", { name: "Work" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "React 🧳" }));
    expect(react).toHaveBeenLastCalledWith(expect.objectContaining({ id: 5 }), "🧳");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("row toolbar", () => {
  const toolbar = (id: number) => within(row(id)).queryByRole("button", { name: "React" });

  it("is drawn only for the row under the pointer or holding focus", async () => {
    draw([
      message(5, { user: other, content: "a" }),
      message(6, { user: { id: me, name: "Me" }, content: "b" }),
    ]);
    expect([toolbar(5), toolbar(6)]).toEqual([null, null]);
    await userEvent.hover(row(6));
    expect([toolbar(5), toolbar(6)]).toEqual([null, expect.anything()]);
    await userEvent.unhover(row(6));
    expect(toolbar(6)).toBeNull();

    // The keyboard: each row is a tab stop, and its toolbar follows the focus through the row.
    await userEvent.tab();
    expect(document.activeElement).toBe(row(5));
    expect(toolbar(5)).not.toBeNull();
    await userEvent.tab();
    expect(row(5).contains(document.activeElement)).toBe(true);
    expect(toolbar(5)).not.toBeNull();
    while (row(5).contains(document.activeElement)) await userEvent.tab();
    expect(document.activeElement).toBe(row(6));
    expect([toolbar(5), toolbar(6)]).toEqual([null, expect.anything()]);
  });

  it("stays while its reaction picker is open, so focus goes back to the opener", async () => {
    draw([message(5, { user: other, content: "a" })]);
    act(() => row(5).focus());
    const opener = toolbar(5) as HTMLElement;
    act(() => opener.focus());
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("dialog", { name: "React to message" })).toBeTruthy();
    expect(row(5).contains(document.activeElement)).toBe(false);
    expect(opener.isConnected).toBe(true);
    await userEvent.keyboard("{Escape}");
    expect(document.activeElement).toBe(opener);
  });

  it("is not drawn for a deleted message, which is no tab stop", async () => {
    draw([message(5, { user: other, is_deleted: true, content: null })]);
    await userEvent.hover(row(5));
    expect(toolbar(5)).toBeNull();
    expect(row(5).tabIndex).toBe(-1);
  });
});

describe("message menu", () => {
  it("opens at the pointer, or not at all while text is selected", () => {
    draw([message(5, { user: other, content: "hello there" })]);
    const spy = vi.spyOn(window, "getSelection");
    spy.mockReturnValue({ isCollapsed: false, toString: () => "hello" } as Selection);
    const selected = fireEvent.contextMenu(row(5), { clientX: 40, clientY: 50 });
    expect(selected).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
    spy.mockReturnValue({ isCollapsed: true, toString: () => "" } as Selection);
    const plain = fireEvent.contextMenu(row(5), { clientX: 40, clientY: 50 });
    expect(plain).toBe(false);
    expect(screen.getByRole("menu", { name: "Message actions" })).toBeTruthy();
  });

  it.each([
    ["Copy text", (a: RowActions) => expect(a.copyText).toHaveBeenCalledWith("@Bo hi", "Text")],
    ["Reply", (a: RowActions) => expect(a.reply).toHaveBeenCalled()],
    ["Block Ann", (a: RowActions) => expect(a.block).toHaveBeenCalledWith(2, "Ann Lee")],
  ])("%s from the actions button", async (item, check) => {
    const { actions: a } = draw([message(5, { user: other, content: "@[9:Bo] hi" })]);
    await userEvent.click(await toolbarButton(5, "Message actions"));
    await userEvent.click(screen.getByRole("menuitem", { name: item }));
    check(a);
  });

  it("delete asks first, then deletes for everyone and closes the edit of that message", async () => {
    const { actions: a } = draw([message(5, { user: { id: me, name: "Me" }, content: "oops" })], {
      editingId: 5,
    });
    await userEvent.click(await toolbarButton(5, "Message actions"));
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete…" }));
    const dialog = screen.getByRole("dialog", { name: "Delete for everyone?" });
    expect(dialog.textContent).toContain(
      "Everyone in this group will see “This message was deleted” instead.",
    );
    expect(a.deleteForEveryone).not.toHaveBeenCalled();
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    expect(a.deleteForEveryone).toHaveBeenCalledWith(expect.objectContaining({ id: 5 }));
    expect(a.closeEdit).toHaveBeenCalled();
  });

  it.each([
    ["Report message", "Report message"],
    ["Report Ann", "Report Ann Lee"],
  ])("%s opens the report dialog titled %j", async (item, title) => {
    const send = vi.fn(async () => {});
    draw([message(5, { user: other })], { sendReport: send });
    await userEvent.click(await toolbarButton(5, "Message actions"));
    await userEvent.click(screen.getByRole("menuitem", { name: item }));
    const dialog = screen.getByRole("dialog", { name: title });
    await userEvent.click(within(dialog).getByRole("button", { name: "Spam" }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Submit report" }));
    expect(send).toHaveBeenCalledWith({
      content_type: item === "Report message" ? "chat_message" : "user",
      content_id: item === "Report message" ? 5 : 2,
      reason: "spam",
    });
  });
});

describe("outbox rows", () => {
  const base = { id: "e1", groupId: 4, replyTo: null, error: null };
  const media = { file: new Blob(), previewUrl: "blob:x", caption: "", progress: null };
  type Case = [string, OutboxEntry, string, string[], number | null | "none"];
  const cases: Case[] = [
    [
      "text sending",
      { ...base, kind: "text", content: "@[9:Bo] hi\nthere", status: "sending" },
      "Sending…",
      [],
      "none",
    ],
    [
      "text failed",
      { ...base, kind: "text", content: "x", status: "error", error: "Network error." },
      "Network error.",
      ["Retry", "Remove"],
      "none",
    ],
    ["picture queued", { ...base, kind: "image", ...media, status: "queued" }, "Queued", [], 0],
    [
      "picture uploading, known",
      { ...base, kind: "image", ...media, status: "uploading", progress: 0.426 },
      "Uploading 43%",
      ["Cancel"],
      43,
    ],
    [
      "video uploading, unknown",
      { ...base, kind: "video", ...media, status: "uploading" },
      "Uploading…",
      ["Cancel"],
      null,
    ],
    ["picture sending", { ...base, kind: "image", ...media, status: "sending" }, "Sending…", [], 100],
    [
      "voice failed without a text",
      {
        ...base,
        kind: "audio",
        file: new Blob(),
        previewUrl: "blob:v",
        durationMs: 4000,
        waveform: [10, 90],
        status: "error",
        progress: null,
      },
      "Failed",
      ["Retry", "Remove"],
      "none",
    ],
  ];
  it.each(cases)("%s", async (_, entry, status, buttons, ring) => {
    const { actions: a } = draw([], { outbox: [entry] });
    const r = document.querySelector(`[data-outbox-id="e1"]`) as HTMLElement;
    expect(within(r).getByText(status)).toBeTruthy();
    expect(
      within(r)
        .queryAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(buttons);
    const progress = within(r).queryByRole("progressbar", { name: "Upload progress" });
    if (ring === "none") expect(progress).toBeNull();
    else expect(progress?.getAttribute("aria-valuenow") ?? null).toBe(ring === null ? null : String(ring));
    for (const name of buttons) await userEvent.click(within(r).getByRole("button", { name }));
    if (buttons.includes("Retry")) expect(a.retry).toHaveBeenCalledWith("e1");
    if (buttons.length) expect(a.remove).toHaveBeenCalledWith("e1");
    expect(r.className).toContain("qm-row-mine");
  });

  it("a text entry keeps its line breaks and shows its mentions as names", () => {
    draw([], { outbox: [cases[0]?.[1] as OutboxEntry] });
    expect(document.querySelector(".qm-outbox-text")?.textContent).toBe("@Bo hi\nthere");
  });

  it("a text entry is never queued", () => {
    for (const status of ["sending", "error"] as const)
      expect(outboxStatusText({ ...base, kind: "text", content: "x", status })).not.toBe("Queued");
  });
});
