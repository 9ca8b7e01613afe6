import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import type { MentionableUser } from "../model/records";
import type { MentionSource } from "./MentionPicker";
import { mentionPickEvent, requestMentionPick } from "./pickEvent";
import { MentionTestbed, type MentionTestbedProps } from "./testbed";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const member = (id: number, name: string | null, crest = false): MentionableUser => ({
  id,
  name,
  profile_image_url: null,
  has_crest_pass: crest,
});

const people = [member(1, "Ann Lee", true), member(2, "Anne Roe"), member(3, null)];

/** A service that answers every query with the members whose name holds it. */
function fakeSource(all: MentionableUser[] = people) {
  const asked: string[] = [];
  const source = vi.fn<MentionSource>(async (q) => {
    asked.push(q);
    const data = all.filter((m) => (m.name ?? `Member ${m.id}`).toLowerCase().includes(q.toLowerCase()));
    return { data };
  });
  return { source, asked };
}

function setup(
  props: Partial<MentionTestbedProps> & { source: MentionSource },
  client = createQueryClient(),
) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const view = render(<MentionTestbed sourceKey="group-4" {...props} />, { wrapper });
  const field = screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
  return { ...view, field, client };
}

const options = () => screen.queryAllByRole("option");
const nameOf = (row: Element) => row.querySelector(".qm-member-name-text")?.textContent;
const rowNames = () => options().map(nameOf);
const activeName = () => nameOf(screen.getByRole("option", { selected: true }));

describe("the picker in a field", () => {
  it("opens on an at-sign, lists the answer with crown and fallback name, and is announced", async () => {
    const { source } = fakeSource();
    const { field } = setup({ source });
    await userEvent.type(field, "Hi @");
    await waitFor(() => expect(options()).toHaveLength(3));
    expect(rowNames()).toEqual(["Ann Lee", "Anne Roe", "Member 3"]);
    expect(
      options().map((o) => within(o).queryByRole("img", { name: "Crest Pass member" }) !== null),
    ).toEqual([true, false, false]);
    const list = screen.getByRole("listbox", { name: "People to mention" });
    expect(field.getAttribute("aria-haspopup")).toBe("listbox");
    expect(field.getAttribute("aria-expanded")).toBe("true");
    expect(field.getAttribute("aria-controls")).toBe(list.id);
    expect(field.getAttribute("aria-activedescendant")).toBe(`${list.id}-0`);
    expect(options()[0]?.id).toBe(`${list.id}-0`);
    expect(screen.getByText("↑↓ to choose · ↵ to insert")).toBeTruthy();

    await userEvent.type(field, "{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(field.value).toBe("Hi @");
    expect(field.getAttribute("aria-expanded")).toBe("false");
    expect(field.getAttribute("aria-activedescendant")).toBeNull();
  });

  it("moves the active row with the arrows, within the rows, and inserts it with Enter", async () => {
    const { source } = fakeSource();
    const picked = vi.fn();
    const onEnter = vi.fn();
    const { field } = setup({ source, onPicked: picked, onEnter });
    await userEvent.type(field, "Hello @an");
    await waitFor(() => expect(options()).toHaveLength(2));
    expect(activeName()).toBe("Ann Lee");
    await userEvent.keyboard("{ArrowUp}");
    expect(activeName()).toBe("Ann Lee");
    await userEvent.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}");
    expect(activeName()).toBe("Anne Roe");
    // A key release on the same query keeps the row.
    expect(field.getAttribute("aria-activedescendant")).toMatch(/-1$/);
    await userEvent.keyboard("{Enter}");
    expect(field.value).toBe("Hello @Anne Roe ");
    expect(onEnter).not.toHaveBeenCalled();
    expect(picked).toHaveBeenLastCalledWith([people[1]]);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(field);
    expect(field.selectionStart).toBe("Hello @Anne Roe ".length);
  });

  it("inserts with Tab in the middle of the text, the caret after the name, and keeps a member once", async () => {
    const { source } = fakeSource();
    const picked = vi.fn();
    const { field } = setup({ source, onPicked: picked, initialText: "Hello @anworld" });
    field.focus();
    field.setSelectionRange(9, 9);
    fireEvent.click(field);
    await waitFor(() => expect(options()).toHaveLength(2));
    // Keys typed straight after the pick follow the name, with no frame in between.
    await userEvent.keyboard("{Tab}and");
    expect(field.value).toBe("Hello @Ann Lee andworld");
    expect(field.selectionStart).toBe("Hello @Ann Lee and".length);
    expect(document.activeElement).toBe(field);

    await userEvent.keyboard(" @Ann");
    await waitFor(() => expect(options()).toHaveLength(2));
    await userEvent.keyboard("{Enter}");
    expect(field.value).toBe("Hello @Ann Lee and @Ann Lee world");
    expect(picked).toHaveBeenLastCalledWith([people[0]]);
  });

  it("picks with the pointer: hover makes a row active, a click inserts it, the field keeps the focus", async () => {
    const { source } = fakeSource();
    const { field } = setup({ source });
    await userEvent.type(field, "@");
    await waitFor(() => expect(options()).toHaveLength(3));
    const third = options()[2] as HTMLElement;
    fireEvent.pointerMove(third);
    expect(third.getAttribute("aria-selected")).toBe("true");
    const pressed = fireEvent.mouseDown(third);
    expect(pressed).toBe(false);
    await userEvent.click(third);
    expect(field.value).toBe("@Member 3 ");
    expect(document.activeElement).toBe(field);
  });

  it("Enter with no rows closes the picker and does not send", async () => {
    const { source } = fakeSource();
    const onEnter = vi.fn();
    const { field } = setup({ source, onEnter });
    await userEvent.type(field, "@zzz");
    await waitFor(() => expect(source).toHaveBeenCalledWith("zzz", expect.anything()));
    await waitFor(() => expect(screen.queryByText("Searching…")).toBeNull());
    expect(screen.queryByRole("listbox")).toBeNull();
    await userEvent.keyboard("{Enter}");
    expect(onEnter).not.toHaveBeenCalled();
    expect(field.value).toBe("@zzz");
    // Closed now: the next Enter is the field's own.
    await userEvent.keyboard("{Enter}");
    expect(onEnter).toHaveBeenCalledWith("@zzz");
  });

  it("words typed after a picked name are the message: Enter sends them", async () => {
    const { source } = fakeSource();
    const onEnter = vi.fn();
    const { field } = setup({ source, onEnter });
    await userEvent.type(field, "@an");
    await waitFor(() => expect(options()).toHaveLength(2));
    await userEvent.keyboard("{Enter}");
    await userEvent.keyboard("ok");
    await userEvent.keyboard("{Enter}");
    expect(onEnter).toHaveBeenCalledWith("@Ann Lee ok");
    // A new at-sign still searches.
    await userEvent.keyboard(" @Anne");
    await waitFor(() => expect(rowNames()).toEqual(["Anne Roe"]));
  });

  it("the Esc button closes; the picker opens again once the text moves on", async () => {
    const { source } = fakeSource();
    const { field } = setup({ source });
    await userEvent.type(field, "@a");
    await waitFor(() => expect(options()).toHaveLength(2));
    await userEvent.click(screen.getByRole("button", { name: "Esc" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    await userEvent.type(field, "n");
    await waitFor(() => expect(options()).toHaveLength(2));
  });
});

describe("fetching", () => {
  it("fetches once, 150 ms after the last change, and keeps the last rows while the next loads", async () => {
    vi.useFakeTimers();
    let release: () => void = () => {};
    const asked: string[] = [];
    const source = vi.fn<MentionSource>((q) => {
      asked.push(q);
      const answer = { data: people.filter((m) => m.name?.toLowerCase().includes(q)) };
      if (q === "anne") return new Promise((r) => (release = () => r(answer)));
      return Promise.resolve(answer);
    });
    const { field } = setup({ source });
    field.focus();
    for (const text of ["@", "@a", "@an", "@ann"]) {
      fireEvent.change(field, { target: { value: text, selectionStart: text.length } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(asked).toEqual([]);
    expect(screen.getByText("Searching…")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(49));
    expect(asked).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(asked).toEqual(["ann"]);
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(rowNames()).toEqual(["Ann Lee", "Anne Roe"]);

    fireEvent.change(field, { target: { value: "@anne", selectionStart: 5 } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(asked).toEqual(["ann", "anne"]);
    expect(options()).toHaveLength(2);
    await act(async () => {
      release();
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(rowNames()).toEqual(["Anne Roe"]);
  });

  it("reuses the cached answer of the same source and query for 60 s", async () => {
    const { source, asked } = fakeSource();
    const client = createQueryClient();
    const first = setup({ source }, client);
    await userEvent.type(first.field, "@ann");
    await waitFor(() => expect(options()).toHaveLength(2));
    expect(client.getQueryData(["mentionable", "group-4", "ann"])).toEqual({ data: people.slice(0, 2) });
    first.unmount();

    const second = setup({ source }, client);
    await userEvent.type(second.field, "@ann");
    await waitFor(() => expect(options()).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 200));
    expect(asked.filter((q) => q === "ann")).toHaveLength(1);
    second.unmount();

    // Another source asks again.
    const third = setup({ source, sourceKey: "posts" }, client);
    await userEvent.type(third.field, "@ann");
    await waitFor(() => expect(asked.filter((q) => q === "ann")).toHaveLength(2));
  });

  it("shows at most 8 rows, a member listed twice once, and nothing for an answer that is not a list", async () => {
    const many = Array.from({ length: 12 }, (_, i) => member(i + 1, `Ann ${i + 1}`));
    const { source } = fakeSource([many[0] as MentionableUser, ...many]);
    const { field } = setup({ source });
    await userEvent.type(field, "@ann");
    await waitFor(() => expect(options()).toHaveLength(8));
    expect(rowNames()).toEqual(many.slice(0, 8).map((m) => m.name));
    cleanup();

    const odd = setup({ source: async () => ({ data: "nope" }) as never });
    await userEvent.type(odd.field, "@ann");
    await waitFor(() => expect(screen.queryByText("Searching…")).toBeNull());
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("the pick request", () => {
  it("is answered by the picker asked, with its active member, and gives null when none answers", async () => {
    expect(requestMentionPick()).toBeNull();
    const { source } = fakeSource();
    const { field } = setup({ source });
    await userEvent.type(field, "@ann");
    await waitFor(() => expect(options()).toHaveLength(2));
    const id = screen.getByRole("listbox").id;
    expect(requestMentionPick(id)).toEqual(people[0]);
    expect(requestMentionPick()).toEqual(people[0]);
    expect(requestMentionPick("another-picker")).toBeNull();
    // Odd events on the same name are ignored.
    expect(() => window.dispatchEvent(new CustomEvent(mentionPickEvent, { detail: 5 }))).not.toThrow();
    expect(() => window.dispatchEvent(new Event(mentionPickEvent))).not.toThrow();
  });
});
