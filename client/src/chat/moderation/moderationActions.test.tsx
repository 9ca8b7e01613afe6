import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { ToastStack } from "../../foundation/ui/ToastStack";
import { toastStore } from "../../foundation/ui/toast";
import { isBlocked, setBlocked } from "../blocks/blockedSet";
import { blockMember, unblockMember } from "../blocks/blockMember";
import { useModerationActions } from "./moderationActions";

type Sent = { method: string; path: string; body: unknown };

const ok = () => new Response(JSON.stringify({ success: true, data: null }), { status: 200 });
const failing = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

let sent: Sent[] = [];
/** How the fake service answers "METHOD path"; a test may replace it or hold an answer back. */
let answer: (request: string) => Response | Promise<Response> = ok;

beforeEach(() => {
  sent = [];
  answer = ok;
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = new URL(String(input));
    const method = init?.method ?? "GET";
    const path = url.pathname.replace(/^\//, "");
    sent.push({ method, path, body: typeof init?.body === "string" ? JSON.parse(init.body) : null });
    return answer(`${method} ${path}`);
  });
});

afterEach(() => {
  cleanup();
  act(() => toastStore.clear());
  for (const id of [8, 9]) setBlocked(id, false);
  vi.restoreAllMocks();
});

function deferred() {
  let release = () => {};
  const promise = new Promise<void>((r) => {
    release = r;
  });
  return { promise, release };
}

const toasts = () =>
  toastStore.get().map((t) => ({ kind: t.kind, message: t.message, action: t.action?.label }));

// One query in every family a block refetches, and some it must leave alone.
const refetched = [["feed", "", 0], ["comments", 3], ["messages", 4], ["groups", ""], ["blocks"]];
const untouched = [["me"], ["trending"], ["group", 4], ["partners", "all"]];

function seeded(): QueryClient {
  const client = createQueryClient();
  for (const key of [...refetched, ...untouched]) client.setQueryData(key, { seeded: true });
  return client;
}

const invalidated = (client: QueryClient) =>
  [...refetched, ...untouched].filter((key) => client.getQueryState(key)?.isInvalidated);

function Asker({
  memberId,
  name,
  onBlocked,
}: {
  memberId: number;
  name: string | null;
  onBlocked?: () => void;
}) {
  const { askBlock, dialog } = useModerationActions({ onBlocked });
  return (
    <>
      <button type="button" onClick={() => askBlock(memberId, name)}>
        ask
      </button>
      {dialog}
      <ToastStack />
    </>
  );
}

function renderAsker(memberId: number, name: string | null = "Ana Lind") {
  const client = seeded();
  const onBlocked = vi.fn();
  render(
    <QueryClientProvider client={client}>
      <Asker memberId={memberId} name={name} onBlocked={onBlocked} />
    </QueryClientProvider>,
  );
  return { client, onBlocked };
}

const ask = () => userEvent.click(screen.getByRole("button", { name: "ask" }));

describe("the block confirmation", () => {
  it.each([
    ["Ana Lind", "Block Ana Lind?"],
    [null, "Block this user?"],
    ["", "Block this user?"],
    [" \n ", "Block this user?"],
  ])(
    "for the name %j is titled %j, says what blocking does, and asks before anything is sent",
    async (name, title) => {
      renderAsker(8, name);
      await ask();
      const dialog = screen.getByRole("dialog", { name: title });
      expect(dialog.textContent).toContain(
        "You won't see their posts, comments or messages, and they won't be able to mention you.",
      );
      expect(
        within(dialog)
          .getAllByRole("button")
          .map((b) => b.textContent),
      ).toEqual(["✕", "Cancel", "Block"]);
      // Enter must not block: Cancel holds the focus.
      expect(document.activeElement?.textContent).toBe("Cancel");
      await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(sent).toEqual([]);
      expect(isBlocked(8)).toBe(false);
    },
  );
});

describe("blocking once confirmed", () => {
  it("closes at once, reads Working… while the request runs, then blocks, tells, refetches and calls back", async () => {
    const held = deferred();
    answer = async () => {
      await held.promise;
      return ok();
    };
    const { client, onBlocked } = renderAsker(8);
    await ask();
    await userEvent.click(screen.getByRole("button", { name: "Block" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(sent).toEqual([{ method: "POST", path: "api/moderation/blocks", body: { user_id: 8 } }]);

    // Asked again before the answer: the confirmation cannot start a second block.
    await ask();
    const working = screen.getByRole("button", { name: "Working…" }) as HTMLButtonElement;
    expect(working.disabled).toBe(true);
    expect([isBlocked(8), toasts(), invalidated(client), onBlocked.mock.calls]).toEqual([false, [], [], []]);

    await act(async () => held.release());
    await waitFor(() => expect(screen.getByRole("button", { name: "Block" })).toBeTruthy());
    expect(isBlocked(8)).toBe(true);
    expect(toasts()).toEqual([{ kind: "success", message: "Ana Lind blocked", action: "Undo" }]);
    expect(invalidated(client)).toEqual(refetched);
    expect(onBlocked.mock.calls).toEqual([[8]]);
    expect(sent).toHaveLength(1);
  });

  it.each([
    [
      "the service's reason",
      () => failing(422, { success: false, message: "You cannot block yourself." }),
      "You cannot block yourself.",
    ],
    [
      "the first validation message",
      () => failing(422, { message: "Invalid", errors: { user_id: ["The member does not exist."] } }),
      "The member does not exist.",
    ],
    [
      "a failed connection",
      () => Promise.reject(new TypeError("Failed to fetch")),
      "Network error. Check your connection.",
    ],
  ])("shows %s when the block fails, and changes nothing", async (_name, fails, text) => {
    answer = fails;
    const { client, onBlocked } = renderAsker(8);
    await ask();
    await userEvent.click(screen.getByRole("button", { name: "Block" }));
    await waitFor(() => expect(toasts()).toEqual([{ kind: "error", message: text, action: undefined }]));
    expect([isBlocked(8), invalidated(client), onBlocked.mock.calls]).toEqual([false, [], []]);
  });
});

describe("undoing a block", () => {
  async function blocked() {
    const rendered = renderAsker(9, "Bo");
    await ask();
    await userEvent.click(screen.getByRole("button", { name: "Block" }));
    await waitFor(() => expect(isBlocked(9)).toBe(true));
    // Refetched already: the undo must refetch again.
    for (const key of refetched) rendered.client.setQueryData(key, { seeded: true });
    sent = [];
    return rendered;
  }

  it("unblocks at the service first, then here, tells and refetches", async () => {
    const { client, onBlocked } = await blocked();
    const held = deferred();
    answer = async () => {
      await held.promise;
      return ok();
    };
    await userEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(sent).toEqual([{ method: "DELETE", path: "api/moderation/blocks/9", body: null }]);
    expect(isBlocked(9)).toBe(true);

    await act(async () => held.release());
    await waitFor(() => expect(isBlocked(9)).toBe(false));
    expect(toasts()).toEqual([{ kind: "info", message: "Bo unblocked", action: undefined }]);
    expect(invalidated(client)).toEqual(refetched);
    expect(onBlocked).toHaveBeenCalledTimes(1);
  });

  it("keeps the block and says why when the unblock fails", async () => {
    const { client } = await blocked();
    answer = () => failing(500, { success: false, message: "Server trouble" });
    await userEvent.click(screen.getByRole("button", { name: "Undo" }));
    await waitFor(() =>
      expect(toasts()).toEqual([{ kind: "error", message: "Server trouble", action: undefined }]),
    );
    expect([isBlocked(9), invalidated(client)]).toEqual([true, []]);
  });
});

describe("ids from outside", () => {
  const hostile: [string, unknown][] = [
    ["zero", 0],
    ["negative zero", -0],
    ["negative", -3],
    ["fraction", 8.5],
    ["NaN", Number.NaN],
    ["infinity", Number.POSITIVE_INFINITY],
    ["1e300", 1e300],
    ["beyond the safe integers", 2 ** 53],
    ["a path as text", "8/../../users/8"],
    ["a number as text", "8"],
    ["null", null],
  ];

  it.each(hostile)(
    "%s opens no confirmation, says it could not block, and sends nothing",
    async (_name, id) => {
      renderAsker(id as number);
      await ask();
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(toasts()).toEqual([{ kind: "error", message: "Could not block this user.", action: undefined }]);
      expect(sent).toEqual([]);
    },
  );

  it.each(hostile)("%s never reaches a block or unblock request", async (_name, id) => {
    await expect(blockMember(id as number)).rejects.toThrow(RangeError);
    await expect(unblockMember(id as number)).rejects.toThrow(RangeError);
    expect(sent).toEqual([]);
  });

  it("sends any number only as the positive whole id it is", async () => {
    const ids = fc.oneof(
      fc.integer(),
      fc.double(),
      fc.maxSafeInteger(),
      fc.constantFrom(1, 2 ** 53 - 1, 2 ** 53),
    );
    await fc.assert(
      fc.asyncProperty(ids, async (id) => {
        sent = [];
        const valid = Number.isSafeInteger(id) && id > 0;
        const results = await Promise.allSettled([blockMember(id), unblockMember(id)]);
        expect(results.map((r) => r.status)).toEqual(
          valid ? ["fulfilled", "fulfilled"] : ["rejected", "rejected"],
        );
        expect(sent).toEqual(
          valid
            ? [
                { method: "POST", path: "api/moderation/blocks", body: { user_id: id } },
                { method: "DELETE", path: `api/moderation/blocks/${id}`, body: null },
              ]
            : [],
        );
      }),
      { seed: 2718, numRuns: 300 },
    );
  });
});
