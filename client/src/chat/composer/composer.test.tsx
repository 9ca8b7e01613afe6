import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import fc from "fast-check";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { draftsKey } from "../../foundation/session/keys";
import { webStorage } from "../../foundation/session/storage";
import { createDraftsStore } from "../drafts/drafts";
import type { MentionSource } from "../mentions/MentionPicker";
import { decodeForEditing } from "../model/mentions";
import type { MentionableUser } from "../model/records";
import { Composer, type ComposerProps } from "./Composer";
import type { VoiceRecorderProps, VoiceRecorderSeam, VoiceSupport } from "./voice";

const owner = "ana@example.com";
const drafts = createDraftsStore(webStorage(), () => owner);
const storedDrafts = () => JSON.parse(localStorage.getItem(draftsKey(owner)) ?? "null");

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const member = (id: number, name: string | null): MentionableUser => ({
  id,
  name,
  profile_image_url: null,
  has_crest_pass: false,
});
const people = [member(1, "Ann"), member(2, "Ann Lee"), member(3, null), member(4, "Bo]b")];

/** Answers every query with the members whose shown name starts with it. */
const source: MentionSource = async (q) => ({
  data: people.filter((m) => (m.name ?? `Member ${m.id}`).toLowerCase().startsWith(q.toLowerCase())),
});

function setup(props: Partial<ComposerProps> = {}) {
  const onSend = props.onSend ?? vi.fn(async () => {});
  const client = createQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const ui = (p: Partial<ComposerProps> = {}) => (
    <Composer drafts={drafts} {...props} {...p} onSend={onSend} />
  );
  const view = render(ui(), { wrapper });
  const getField = () => screen.getByRole("textbox") as HTMLTextAreaElement;
  return { ...view, onSend, field: getField(), getField, ui };
}

const nextFrame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
const sendButton = () => screen.getByRole("button", { name: "Send" }) as HTMLButtonElement;

/** Picks a member through the keyboard: the picker answers, Down moves, Enter completes. */
async function pick(field: HTMLTextAreaElement, typed: string, name: string) {
  await userEvent.type(field, typed);
  await waitFor(() => expect(screen.getAllByRole("option").length).toBeGreaterThan(0));
  for (let i = 0; i < 8; i++) {
    const active = screen.getByRole("option", { selected: true });
    if (active.querySelector(".qm-member-name-text")?.textContent === name) break;
    await userEvent.keyboard("{ArrowDown}");
  }
  await userEvent.keyboard("{Enter}");
  await nextFrame();
}

describe("keys in the field", () => {
  it("Enter sends the trimmed text; Shift+Enter breaks the line; blank text sends nothing", async () => {
    const { field, onSend } = setup();
    await userEvent.type(field, "   {Enter}");
    expect(onSend).not.toHaveBeenCalled();
    await userEvent.type(field, " one{Shift>}{Enter}{/Shift}two ");
    expect(field.value).toBe("    one\ntwo ");
    expect(onSend).not.toHaveBeenCalled();
    await userEvent.keyboard("{Enter}");
    expect(onSend).toHaveBeenCalledWith("one\ntwo");
    await waitFor(() => expect(field.value).toBe(""));
  });

  it.each([
    ["composing", { isComposing: true }],
    ["composing, as older engines report it", { keyCode: 229 }],
  ])("Enter while an input method is %s does not send", async (_, init) => {
    const { field, onSend } = setup();
    await userEvent.type(field, "にほん");
    fireEvent.keyDown(field, { key: "Enter", ...init });
    expect(onSend).not.toHaveBeenCalled();
    expect(field.value).toBe("にほん");
  });

  it("Up in an empty field runs its action, but not with text, a modifier or without an action", async () => {
    const onUpOnEmpty = vi.fn();
    const { field } = setup({ onUpOnEmpty });
    field.focus();
    await userEvent.keyboard("{Shift>}{ArrowUp}{/Shift}{Control>}{ArrowUp}{/Control}");
    expect(onUpOnEmpty).not.toHaveBeenCalled();
    await userEvent.keyboard("{ArrowUp}");
    expect(onUpOnEmpty).toHaveBeenCalledTimes(1);
    await userEvent.type(field, "x{ArrowUp}");
    expect(onUpOnEmpty).toHaveBeenCalledTimes(1);
  });

  it("with the picker open, Escape and Enter are the picker's; then Escape runs the escape action", async () => {
    const onEscape = vi.fn();
    const { field, onSend } = setup({ onEscape, mentionSource: source });
    await userEvent.type(field, "hi @zz");
    await new Promise((r) => setTimeout(r, 250));
    // No rows: Enter only closes the picker.
    await userEvent.keyboard("{Enter}");
    expect(onSend).not.toHaveBeenCalled();
    expect(field.value).toBe("hi @zz");
    await userEvent.type(field, "{Backspace}{Backspace}A");
    await waitFor(() => expect(screen.getAllByRole("option").length).toBeGreaterThan(0));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onEscape).not.toHaveBeenCalled();
    await userEvent.keyboard("{Escape}");
    expect(onEscape).toHaveBeenCalledTimes(1);
  });

  it("leaving the field closes the picker a moment later", async () => {
    setup({ mentionSource: source });
    await userEvent.type(screen.getByRole("textbox"), "@A");
    await waitFor(() => expect(screen.getByRole("listbox")).toBeTruthy());
    act(() => screen.getByRole("textbox").blur());
    expect(screen.getByRole("listbox")).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
  });
});

describe("sending", () => {
  it("does nothing while a send runs; text typed meanwhile survives its success", async () => {
    let finish!: () => void;
    const onSend = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const { field } = setup({ onSend, draftKey: "group-4" });
    await userEvent.type(field, "first{Enter}");
    expect(sendButton().disabled).toBe(true);
    await userEvent.type(field, "{Enter} more");
    expect(onSend).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    expect(field.value).toBe("first more");
    expect(storedDrafts()).toEqual({ "group-4": { text: "first more", mentions: [] } });
    expect(sendButton().disabled).toBe(false);
  });

  it("a failed send keeps text, mentions and draft, and gives the focus back", async () => {
    const onSend = vi.fn(async () => {
      throw new Error("offline");
    });
    const { field } = setup({ onSend, draftKey: "group-4", mentionSource: source });
    await pick(field, "@Ann L", "Ann Lee");
    // Words after a name are still a query: Escape closes the picker first.
    await userEvent.type(field, "hi{Escape}{Enter}");
    act(() => field.blur());
    await nextFrame();
    expect(onSend).toHaveBeenCalledWith("@[2:Ann Lee] hi");
    expect(field.value).toBe("@Ann Lee hi");
    expect(storedDrafts()["group-4"].mentions.map((m: MentionableUser) => m.id)).toEqual([2]);
    expect(document.activeElement).toBe(field);
    // The mention is still picked: the next try sends the token again.
    await userEvent.keyboard("{Enter}");
    expect(onSend).toHaveBeenLastCalledWith("@[2:Ann Lee] hi");
  });

  it.each([
    ["an empty field", {}, "", true],
    ["text", {}, "hi", false],
    ["text, disabled", { disabled: true }, "hi", true],
  ])("the send button with %s is disabled: %s", (_, props, text, disabled) => {
    setup({ ...props, initial: { text, mentions: [] } });
    expect(sendButton().disabled).toBe(disabled);
  });

  it.each([
    [{}, "Send", false],
    [{ sendLabel: "Reply" }, "Reply", true],
    [{ confirm: true, sendLabel: "Save" }, "Save edit", false],
  ])("the send button %o is named %s", (props, name, hasText) => {
    setup({ ...props, variant: "comment" });
    const button = screen.getByRole("button", { name });
    expect(button.textContent === name).toBe(hasText);
  });
});

describe("mentions", () => {
  it("a picked name is completed with a space and the caret after it, and sent as a token", async () => {
    const { field, onSend } = setup({ mentionSource: source });
    await pick(field, "hey @an", "Ann Lee");
    expect(field.value).toBe("hey @Ann Lee ");
    expect(field.selectionStart).toBe(field.value.length);
    await userEvent.type(field, "hello{Escape}{Enter}");
    expect(onSend).toHaveBeenCalledWith("hey @[2:Ann Lee] hello");
  });

  it.each([
    ["the longer name wins", ["Ann", "Ann Lee"], "@Ann Lee and @Ann", "@[2:Ann Lee] and @[1:Ann]"],
    ["picked in either order", ["Ann Lee", "Ann"], "@Ann, @Ann Lee", "@[1:Ann], @[2:Ann Lee]"],
    ["a member without a name", ["Member 3"], "ask @Member 3", "ask @[3:Member 3]"],
    ["a name a token cannot hold stays text", ["Bo]b"], "@Bo]b hi", "@Bo]b hi"],
  ])("%s", async (_, names, text, sent) => {
    const { field, onSend } = setup({ mentionSource: source });
    for (const name of names) {
      const typed = name === "Member 3" ? "@Mem" : `@${name.slice(0, 2)}`;
      await pick(field, typed, name);
    }
    await userEvent.clear(field);
    await userEvent.type(field, `${text}{Escape}{Enter}`);
    expect(onSend).toHaveBeenCalledWith(sent);
  });

  it("an edit opens with its tokens as names and sends them back as the same tokens", async () => {
    const content = "hi @[2:Ann Lee] and @[1:Ann]";
    const { field, onSend } = setup({ initial: decodeForEditing(content), autofocus: true });
    expect(field.value).toBe("hi @Ann Lee and @Ann");
    expect(document.activeElement).toBe(field);
    expect(field.selectionStart).toBe(field.value.length);
    await userEvent.keyboard("{Enter}");
    expect(onSend).toHaveBeenCalledWith(content);
  });
});

describe("drafts", () => {
  it("are kept per key across a remount and removed on send", async () => {
    const first = setup({ draftKey: "group-4", mentionSource: source });
    await pick(first.getField(), "@Ann L", "Ann Lee");
    await userEvent.type(first.getField(), "later");
    first.unmount();
    const other = setup({ draftKey: "group-5" });
    expect(other.getField().value).toBe("");
    other.unmount();

    const again = setup({ draftKey: "group-4" });
    expect(again.getField().value).toBe("@Ann Lee later");
    await userEvent.type(again.getField(), "{Enter}");
    expect(again.onSend).toHaveBeenCalledWith("@[2:Ann Lee] later");
    await waitFor(() => expect(storedDrafts()).toBeNull());
  });

  it("drop a mention whose name was deleted from the text", async () => {
    const { field } = setup({ draftKey: "group-4", mentionSource: source });
    await pick(field, "@Ann L", "Ann Lee");
    await userEvent.type(field, "x");
    expect(storedDrafts()["group-4"].mentions).toHaveLength(1);
    await userEvent.type(field, "{Backspace}{Backspace}{Backspace}");
    expect(storedDrafts()["group-4"]).toEqual({ text: "@Ann Le", mentions: [] });
  });

  it("an edit's own text wins over the draft, and the draft is not touched by opening", () => {
    localStorage.setItem(draftsKey(owner), JSON.stringify({ "group-4": { text: "draft", mentions: [] } }));
    const { field } = setup({ draftKey: "group-4", initial: { text: "edit", mentions: [] } });
    expect(field.value).toBe("edit");
    expect(storedDrafts()).toEqual({ "group-4": { text: "draft", mentions: [] } });
  });

  it("whatever is stored, the composer opens, showing a draft's text only when it is text", () => {
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), fc.string()), fc.jsonValue(), (entry, mentions) => {
        const value =
          typeof entry === "object" && entry !== null && !Array.isArray(entry)
            ? { ...entry, mentions }
            : entry;
        localStorage.setItem(draftsKey(owner), JSON.stringify({ "group-4": value }));
        const view = setup({ draftKey: "group-4", mentionSource: source });
        const text = (value as { text?: unknown } | null)?.text;
        expect(view.getField().value).toBe(typeof text === "string" ? text : "");
        view.unmount();
      }),
      { numRuns: 60 },
    );
    localStorage.setItem(draftsKey(owner), "{not json");
    expect(setup({ draftKey: "group-4" }).getField().value).toBe("");
  });

  it("stored mentions are encoded only as members, blank names as Member {id}", async () => {
    localStorage.setItem(
      draftsKey(owner),
      JSON.stringify({
        "group-4": {
          text: "@Member 7 @Zed",
          mentions: [{ id: 7, name: "  " }, { id: "x8", name: "Zed" }, null, { id: 9, name: "Zed" }],
        },
      }),
    );
    const { field, onSend } = setup({ draftKey: "group-4" });
    await userEvent.type(field, "{Enter}");
    expect(onSend).toHaveBeenCalledWith("@[7:Member 7] @[9:Zed]");
  });
});

// What a clipboard or the file chooser hands over.
const file = (name: string, type: string) => new File(["x"], name, { type });
const mixed = [
  file("a.png", "image/png"),
  file("b.mp4", "video/mp4"),
  file("c.webm", "video/webm"),
  file("d.pdf", "application/pdf"),
  file("e.txt", "text/plain"),
  file("f.mov", ""),
];

function paste(field: HTMLElement, files: File[]) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & {
    clipboardData: { files: File[] };
  };
  event.clipboardData = { files };
  act(() => {
    field.dispatchEvent(event);
  });
  return event;
}

describe("files", () => {
  it.each([
    ["pictures and videos among others", mixed, ["a.png", "b.mp4", "c.webm"]],
    ["only other files", [mixed[3], mixed[4], mixed[5]] as File[], []],
    ["nothing", [], []],
  ])("pasting %s hands over only pictures and videos, with the text as caption", async (_, files, taken) => {
    const onFiles = vi.fn<(files: File[], caption: string) => boolean>(() => true);
    const { field } = setup({ onFiles, mentionSource: source, draftKey: "group-4" });
    await pick(field, "@Ann L", "Ann Lee");
    await userEvent.type(field, "look");
    const event = paste(field, files);
    if (taken.length === 0) {
      expect(onFiles).not.toHaveBeenCalled();
      expect(event.defaultPrevented).toBe(false);
      expect(field.value).toBe("@Ann Lee look");
    } else {
      expect(onFiles.mock.calls[0]?.[0].map((f) => f.name)).toEqual(taken);
      expect(onFiles.mock.calls[0]?.[1]).toBe("@[2:Ann Lee] look");
      expect(event.defaultPrevented).toBe(true);
      expect(field.value).toBe("");
      expect(storedDrafts()).toBeNull();
    }
  });

  it("the chooser hands over every chosen file and can choose the same again; a refusal keeps the text", async () => {
    const onFiles = vi.fn<(files: File[], caption: string) => boolean>(() => false);
    const { field, container } = setup({ onFiles, accept: "image/*,.mov" });
    const button = screen.getByRole("button", { name: "Attach photo or video" });
    expect(button.title).toBe("Attach photo or video");
    const chooser = container.querySelector('input[type="file"]') as HTMLInputElement;
    expect(chooser.accept).toBe("image/*,.mov");
    expect(chooser.multiple).toBe(true);
    await userEvent.type(field, "caption");
    const chosen = [file("a.png", "image/png"), file("f.mov", "")];
    await userEvent.upload(chooser, chosen);
    expect(onFiles).toHaveBeenCalledWith(chosen, "caption");
    expect(field.value).toBe("caption");
    expect(chooser.value).toBe("");
    onFiles.mockReturnValue(true);
    await userEvent.upload(chooser, chosen);
    expect(onFiles).toHaveBeenCalledTimes(2);
    expect(field.value).toBe("");
  });

  it("without a files action there is no attach button and pasting is left alone", async () => {
    const { field } = setup({ variant: "comment" });
    expect(screen.queryByRole("button", { name: /Attach/ })).toBeNull();
    expect(paste(field, mixed).defaultPrevented).toBe(false);
  });

  it("in comments the button is Attach media", () => {
    setup({ variant: "comment", onFiles: () => true });
    expect(screen.getByRole("button", { name: "Attach media" }).title).toBe("Attach media");
  });
});

describe("the field's height", () => {
  beforeEach(() => {
    // jsdom lays nothing out: a line is 20 px, plus the padding.
    vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockImplementation(function (
      this: HTMLTextAreaElement,
    ) {
      return this.value.split("\n").length * 20 + 16;
    });
  });

  it.each([
    ["chat", 3, "76px", "hidden"],
    ["chat", 6, "126px", "auto"],
    ["comment", 6, "136px", "hidden"],
    ["comment", 12, "200px", "auto"],
  ] as const)("in the %s layout, %i lines make it %s high", (variant, lines, height, overflow) => {
    const { field } = setup({ variant, initial: { text: "x\n".repeat(lines - 1), mentions: [] } });
    expect(field.style.height).toBe(height);
    expect(field.style.overflowY).toBe(overflow);
  });

  it("follows typing both ways", async () => {
    const { field } = setup();
    await userEvent.type(field, "a{Shift>}{Enter}{Enter}{/Shift}");
    expect(field.style.height).toBe("76px");
    await userEvent.type(field, "{Backspace}{Backspace}");
    expect(field.style.height).toBe("36px");
  });
});

const recording = { file: new Blob(["r"]), durationMs: 1200, waveform: [1, 2] };

function FakeRecorder({ onFinish }: VoiceRecorderProps) {
  return (
    <button type="button" onClick={() => onFinish(recording)}>
      Stop
    </button>
  );
}

const seam = (support: VoiceSupport): VoiceRecorderSeam => ({
  checkSupport: vi.fn(async () => support),
  Recorder: FakeRecorder,
});

describe("the voice button", () => {
  it("shows only while the field is blank, and records into the voice action", async () => {
    const onVoice = vi.fn();
    const { getField } = setup({ onVoice, voiceRecorder: seam({ available: true }) });
    const voice = () =>
      screen.queryByRole("button", { name: "Record voice note" }) as HTMLButtonElement | null;
    await waitFor(() => expect(voice()?.disabled).toBe(false));
    expect(screen.queryByRole("button", { name: "Send" })).toBeNull();
    await userEvent.type(getField(), "a");
    expect(voice()).toBeNull();
    await userEvent.type(getField(), "{Backspace} ");
    await userEvent.click(voice() as HTMLButtonElement);
    expect(screen.queryByRole("textbox")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(onVoice).toHaveBeenCalledWith(recording);
    await nextFrame();
    expect(document.activeElement).toBe(getField());
  });

  it.each([
    [
      "not available",
      { voiceRecorder: seam({ available: false, reason: "No microphone found" }) },
      "No microphone found",
    ],
    ["in confirm mode", { voiceRecorder: seam({ available: true }), confirm: true }, null],
    ["without a recorder", {}, null],
  ])("%s", async (_, props, title) => {
    setup({ onVoice: vi.fn(), ...props });
    if (title === null) {
      await new Promise((r) => setTimeout(r, 0));
      expect(screen.queryByRole("button", { name: "Record voice note" })).toBeNull();
    } else {
      await waitFor(() =>
        expect(screen.getByRole("button", { name: "Record voice note" }).title).toBe(title),
      );
      expect((screen.getByRole("button", { name: "Record voice note" }) as HTMLButtonElement).disabled).toBe(
        true,
      );
    }
  });
});
