import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { draftsKey } from "../../foundation/session/keys";
import { webStorage } from "../../foundation/session/storage";
import { createDraftsStore } from "../drafts/drafts";
import type { MentionSource } from "../mentions/MentionPicker";
import type { ChatMessage } from "../model/records";
import { groupId, file as storableFile, testbed } from "../outbox/testbed";
import { message } from "../testing/chatFixtures";
import { ChatComposer, type ChatComposerProps, type ChatSendActions, composerHint } from "./ChatComposer";

const owner = "ana@example.com";
const drafts = createDraftsStore(webStorage(), () => owner);
const storedDrafts = () => JSON.parse(localStorage.getItem(draftsKey(owner)) ?? "null");
const me = 7;

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const mine = (id: number, fields: Record<string, unknown> = {}) =>
  message(id, { user: { id: me, name: "Me Myself" }, ...fields });
const theirs = (id: number, fields: Record<string, unknown> = {}) =>
  message(id, { user: { id: 2, name: "Ann Lee", has_crest_pass: true }, ...fields });

const source: MentionSource = async () => ({
  data: [{ id: 2, name: "Ann Lee", profile_image_url: null, has_crest_pass: false }],
});

/** The composer over an outbox on real parts; edits and the typing signal in the test's hand. */
function setup(props: Partial<ChatComposerProps> = {}) {
  const bed = testbed();
  const typing: number[] = [];
  const infos: string[] = [];
  const edit = vi.fn<ChatSendActions["editMessageText"]>(async () => {});
  const actions: ChatSendActions = {
    sendText: (...a) => bed.outbox.sendText(...a),
    enqueueFiles: (...a) => bed.outbox.enqueueFiles(...a),
    enqueueVoice: (...a) => bed.outbox.enqueueVoice(...a),
    editMessageText: edit,
    signalTyping: (g) => typing.push(g),
    toast: { info: (m) => infos.push(m) },
  };
  const calls = {
    onCancelReply: vi.fn(),
    onEdit: vi.fn(),
    onCancelEdit: vi.fn(),
    onSent: vi.fn(),
  };
  const client = createQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const ui = (p: Partial<ChatComposerProps> = {}) => (
    <ChatComposer
      groupId={groupId}
      groupName="Design"
      myId={me}
      messages={[]}
      replyTo={null}
      editing={null}
      mentions={{ source, sourceKey: `group-${groupId}` }}
      actions={actions}
      drafts={drafts}
      {...calls}
      {...props}
      {...p}
    />
  );
  const view = render(ui(), { wrapper });
  const field = () => screen.getByRole("textbox") as HTMLTextAreaElement;
  return {
    ...view,
    bed,
    typing,
    infos,
    edit,
    calls,
    field,
    rerender: (p: Partial<ChatComposerProps>) => view.rerender(ui(p)),
  };
}

describe("Up edits the member's newest editable message", () => {
  it.each<[string, ChatMessage[], number | null, number | null]>([
    ["none loaded", [], me, null],
    ["only others'", [theirs(1), theirs(2)], me, null],
    ["the newest own is deleted", [mine(1), mine(2, { is_deleted: true, content: null })], me, 1],
    ["the newest own is a voice note", [mine(1, { type: "image" }), mine(2, { type: "audio" })], me, 1],
    ["others wrote since", [mine(1, { type: "video" }), theirs(2), theirs(3)], me, 1],
    ["an unsupported kind", [mine(1), mine(2, { type: "poll" })], me, 1],
    ["the member is not known", [mine(1)], null, null],
  ])("%s", async (_, messages, myId, edited) => {
    const { field, calls } = setup({ messages, myId });
    field().focus();
    await userEvent.keyboard("{ArrowUp}");
    if (edited === null) expect(calls.onEdit).not.toHaveBeenCalled();
    else expect(calls.onEdit).toHaveBeenCalledWith(messages.find((m) => m.id === edited));
  });

  it("entries still in the outbox are not messages to edit", async () => {
    const { field, calls, bed } = setup({ messages: [mine(1)] });
    await userEvent.type(field(), "pending{Enter}");
    expect(bed.outbox.forGroup(groupId)).toHaveLength(1);
    await userEvent.keyboard("{ArrowUp}");
    expect(calls.onEdit).toHaveBeenCalledWith(mine(1));
  });
});

describe("replying", () => {
  it.each([
    [
      "someone else's message, with their crown",
      theirs(5, { content: "hi @[9:Bo]" }),
      "Ann Lee",
      true,
      "hi @Bo",
    ],
    ["the member's own", mine(5, { type: "image", content: null }), "You", false, "📷 Photo"],
    [
      "a voice note",
      theirs(5, { type: "audio", duration_ms: 61_000 }),
      "Ann Lee",
      true,
      "🎤 Voice note 1:01",
    ],
  ])("the strip names %s", (_, replyTo, name, crown, snippet) => {
    setup({ replyTo });
    const strip = screen.getByText(snippet).closest(".qm-composer-banner") as HTMLElement;
    expect(within(strip).getByText(name)).toBeTruthy();
    expect(within(strip).queryByRole("img", { name: "Crest Pass member" }) !== null).toBe(crown);
    const cancel = within(strip).getByRole("button", { name: "Cancel reply" });
    expect(cancel.title).toBe("Cancel reply (Esc)");
    expect(cancel.textContent).toBe("✕");
  });

  it("a text or files go out as the reply, then the reply closes; Escape and ✕ close it too", async () => {
    const replyTo = theirs(5);
    const { field, bed, calls } = setup({ replyTo });
    await userEvent.type(field(), "sure{Enter}");
    expect(bed.sends[0]?.body).toMatchObject({ type: "text", content: "sure", reply_to_id: 5 });
    expect(calls.onCancelReply).toHaveBeenCalledTimes(1);
    expect(calls.onSent).toHaveBeenCalledTimes(1);
    await userEvent.keyboard("{Escape}");
    expect(calls.onCancelReply).toHaveBeenCalledTimes(2);
    await userEvent.click(screen.getByRole("button", { name: "Cancel reply" }));
    expect(calls.onCancelReply).toHaveBeenCalledTimes(3);
  });

  it("without a reply, Escape does nothing and the field is named after the group", async () => {
    const { field, calls, rerender } = setup({ groupName: "  Design  " });
    expect(field().getAttribute("aria-label")).toBe("Message Design");
    expect(field().placeholder).toBe("Message");
    await userEvent.type(field(), "{Escape}");
    expect(calls.onCancelReply).not.toHaveBeenCalled();
    rerender({ groupName: null });
    expect(field().getAttribute("aria-label")).toBe("Message");
    expect(screen.getByText(composerHint)).toBeTruthy();
  });
});

describe("editing", () => {
  it.each([
    ["a text", mine(3, { content: "hi @[2:Ann Lee]" }), "Message", "hi @Ann Lee"],
    ["a captioned picture", mine(3, { type: "image", content: "view" }), "Add a caption", "view"],
    ["a picture without caption", mine(3, { type: "video", content: null }), "Add a caption", "🎥 Video"],
  ])("%s opens in the field with its strip", (_, editing, placeholder, snippet) => {
    setup({ editing });
    const field = screen.getByRole("textbox", { name: "Edit message" }) as HTMLTextAreaElement;
    expect(field.placeholder).toBe(placeholder);
    expect(field.value).toBe(editing.content === null ? "" : snippet);
    expect(document.activeElement).toBe(field);
    expect(screen.getByText("Editing message")).toBeTruthy();
    expect(screen.getByText(snippet, { selector: ".qm-composer-banner-snippet" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel edit" }).title).toBe("Cancel edit (Esc)");
    expect(screen.getByRole("button", { name: "Save edit" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Attach/ })).toBeNull();
    expect(screen.getByText(composerHint)).toBeTruthy();
  });

  it("saving unchanged text closes without a request; a change is saved with its tokens", async () => {
    const editing = mine(3, { content: " hi @[2:Ann Lee] " });
    const { field, edit, calls, rerender } = setup({ editing });
    await userEvent.keyboard("{Enter}");
    expect(edit).not.toHaveBeenCalled();
    expect(calls.onCancelEdit).toHaveBeenCalledTimes(1);
    rerender({ editing: null });
    rerender({ editing });
    await userEvent.type(field(), "!{Enter}");
    expect(edit).toHaveBeenCalledWith(groupId, editing, "hi @[2:Ann Lee] !");
    expect(calls.onCancelEdit).toHaveBeenCalledTimes(2);
  });

  it("a failed save stays open with the text; Escape cancels; the draft is left alone", async () => {
    localStorage.setItem(draftsKey(owner), JSON.stringify({ "group-4": { text: "draft", mentions: [] } }));
    const { field, edit, calls } = setup({ editing: mine(3, { content: "old" }) });
    edit.mockRejectedValueOnce(new Error("offline"));
    await userEvent.type(field(), " new{Enter}");
    expect(edit).toHaveBeenCalledTimes(1);
    expect(calls.onCancelEdit).not.toHaveBeenCalled();
    expect(field().value).toBe("old new");
    await userEvent.keyboard("{Escape}");
    expect(calls.onCancelEdit).toHaveBeenCalledTimes(1);
    expect(storedDrafts()).toEqual({ "group-4": { text: "draft", mentions: [] } });
  });

  it("ending the edit brings back the new message's draft", async () => {
    const { field, rerender } = setup();
    await userEvent.type(field(), "half written");
    rerender({ editing: mine(3, { content: "old" }) });
    expect(field().value).toBe("old");
    rerender({ editing: null });
    expect(field().value).toBe("half written");
  });
});

function paste(field: HTMLElement, files: File[]) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & {
    clipboardData: { files: File[] };
  };
  event.clipboardData = { files };
  act(() => {
    field.dispatchEvent(event);
  });
}

function sized(name: string, type: string, size: number): File {
  const f = storableFile(name, type);
  Object.defineProperty(f, "size", { value: size });
  return f;
}

describe("files go to the outbox", () => {
  it("pictures and accepted videos are queued with the caption and reply on the first; the rest are refused with a word or silently", async () => {
    const { field, bed, calls } = setup({ replyTo: theirs(5) });
    await userEvent.type(field(), "look");
    paste(field(), [
      storableFile("big.png", "image/png"),
      sized("huge.mov", "video/quicktime", 150 * 1024 * 1024),
      storableFile("clip.webm", "video/webm"),
      storableFile("clip.mp4", "video/mp4"),
      storableFile("notes.pdf", "application/pdf"),
    ]);
    const entries = bed.outbox.forGroup(groupId);
    expect(entries.map((e) => [e.kind, "caption" in e ? e.caption : null, e.replyTo?.id ?? null])).toEqual([
      ["image", "look", 5],
      ["video", "", null],
    ]);
    expect(bed.toasts).toEqual([
      "info: huge.mov is over 100 MB — trim or compress it first.",
      "info: clip.webm: videos need to be MP4 or MOV (H.264).",
    ]);
    expect(field().value).toBe("");
    expect(calls.onCancelReply).toHaveBeenCalledTimes(1);
    expect(calls.onSent).toHaveBeenCalledTimes(1);
  });

  it("when none was taken the field still empties, but the reply stays", async () => {
    const { field, bed, calls } = setup({ replyTo: theirs(5) });
    await userEvent.type(field(), "look");
    paste(field(), [storableFile("clip.webm", "video/webm")]);
    expect(bed.outbox.forGroup(groupId)).toHaveLength(0);
    expect(field().value).toBe("");
    expect(calls.onCancelReply).not.toHaveBeenCalled();
  });

  it("the chooser offers the chat's types", () => {
    const { container } = setup();
    expect((container.querySelector('input[type="file"]') as HTMLInputElement).accept).toBe(
      "image/*,video/mp4,video/quicktime,.mp4,.mov,.m4v",
    );
  });
});

describe("while sending is paused for an update", () => {
  const pausedText = "Quillmere is restarting to update — your message is saved as a draft.";

  it.each([
    ["a text", (field: HTMLElement) => userEvent.type(field, "{Enter}")],
    ["pasted files", async (field: HTMLElement) => paste(field, [storableFile("a.png", "image/png")])],
  ])("%s is refused with a word; text, reply and draft stay", async (_, act) => {
    const { field, bed, infos, calls } = setup({ replyTo: theirs(5) });
    await userEvent.type(field(), "hello");
    bed.outbox.freeze(true);
    await act(field());
    expect(infos).toEqual([pausedText]);
    expect(bed.outbox.entries()).toHaveLength(0);
    expect(field().value).toBe("hello");
    expect(storedDrafts()["group-4"].text).toBe("hello");
    expect(calls.onCancelReply).not.toHaveBeenCalled();
    expect(calls.onSent).not.toHaveBeenCalled();
  });
});

describe("the typing signal", () => {
  it.each([
    ["letters", "ab", [groupId, groupId]],
    ["spaces only", "  ", []],
    ["a new line only", "{Shift>}{Enter}{/Shift}", []],
  ])("%s", async (_, typed, signals) => {
    const { field, typing } = setup();
    await userEvent.type(field(), typed);
    expect(typing).toEqual(signals);
  });

  it("is not sent for the text a draft brings back, nor while editing", async () => {
    localStorage.setItem(draftsKey(owner), JSON.stringify({ "group-4": { text: "draft", mentions: [] } }));
    const { typing, rerender, field } = setup();
    expect(field().value).toBe("draft");
    rerender({ editing: mine(3) });
    await userEvent.type(field(), "x");
    expect(typing).toEqual([]);
  });
});
