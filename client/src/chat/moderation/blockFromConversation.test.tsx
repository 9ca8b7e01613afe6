// Blocking from a conversation's message menu, through the real view, cache and requests.
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it, vi } from "vitest";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import { ToastStack } from "../../foundation/ui/ToastStack";
import { toastStore } from "../../foundation/ui/toast";
import { isBlocked, setBlocked } from "../blocks/blockedSet";
import { ConversationView } from "../conversation/ConversationView";

const me = 7;
const bo = 8;
const groupId = 4;

afterEach(() => {
  cleanup();
  act(() => toastStore.clear());
  setBlocked(bo, false);
  queryClient.clear();
  vi.restoreAllMocks();
});

function rec(id: number, from: number, name: string) {
  return {
    id,
    chat_group_id: groupId,
    user_id: from,
    user: { id: from, name },
    type: "text",
    content: `Message ${id}`,
    created_at: new Date(Date.UTC(2025, 0, 1, 9, id)).toISOString(),
    is_read: true,
    reactions: [],
  };
}

/** Group 4 with Bo's messages 1 and 3 around the member's 2; Bo's go once the service has the block. */
function serve() {
  const blocked = new Set<number>();
  const asked: string[] = [];
  let holdMessages: Promise<void> | null = null;
  const records = [rec(1, bo, "Bo Berg"), rec(2, me, "Demo Member"), rec(3, bo, "Bo Berg")];
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const path = new URL(String(input)).pathname.replace(/^\//, "");
    const method = init?.method ?? "GET";
    asked.push(`${method} ${path}`);
    const json = (data: unknown, raw = false) =>
      new Response(JSON.stringify(raw ? data : { success: true, data }), { status: 200 });
    if (method === "POST" && path === "api/moderation/blocks") {
      blocked.add(JSON.parse(String(init?.body)).user_id);
      return json(null);
    }
    if (path === "api/chat-groups")
      return json({ data: [{ id: groupId, name: "Travel desk" }], current_page: 1, last_page: 1 });
    if (path === `api/chat-groups/${groupId}/messages`) {
      if (holdMessages) await holdMessages;
      const data = records.filter((r) => !blocked.has(r.user_id));
      return json({ data, meta: { has_more_before: false, has_more_after: false } }, true);
    }
    return json(null);
  });
  return {
    asked,
    hold() {
      let release = () => {};
      holdMessages = new Promise((r) => {
        release = r;
      });
      return release;
    },
  };
}

const drawnIds = () =>
  [...document.querySelectorAll("[id^='message-']")].map((el) => Number(el.id.slice("message-".length)));

it("Block in a message's menu asks first, blocks the sender, and their messages leave the view at once", async () => {
  const service = serve();
  queryClient.setQueryData(queryKeys.me(), { user: { id: me, name: "Demo Member" }, unread_count: 0 });
  render(
    <QueryClientProvider client={queryClient}>
      <ConversationView groupId={groupId} targetId={null} reopenAt={() => {}} />
      <ToastStack />
    </QueryClientProvider>,
  );
  await waitFor(() => expect(drawnIds()).toEqual([1, 2, 3]));

  fireEvent.contextMenu(document.getElementById("message-3") as HTMLElement, { clientX: 40, clientY: 50 });
  await userEvent.click(screen.getByRole("menuitem", { name: "Block Bo" }));
  expect(screen.getByRole("dialog", { name: "Block Bo Berg?" })).toBeTruthy();
  expect(service.asked.filter((a) => a.includes("moderation"))).toEqual([]);

  // The refetch the block starts is held: what leaves the view before it is the view's own doing.
  const release = service.hold();
  await userEvent.click(screen.getByRole("button", { name: "Block" }));
  await waitFor(() => expect(drawnIds()).toEqual([2]));
  expect(service.asked.filter((a) => a.includes("moderation"))).toEqual(["POST api/moderation/blocks"]);
  expect(isBlocked(bo)).toBe(true);
  expect(screen.getByRole("status").textContent).toContain("Bo Berg blocked");

  await act(async () => release());
  await waitFor(() => expect(queryClient.isFetching()).toBe(0));
  expect(drawnIds()).toEqual([2]);
});
