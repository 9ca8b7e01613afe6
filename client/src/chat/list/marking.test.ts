import { describe, expect, it, vi } from "vitest";
import { ChatGroup } from "../model/records";
import { createMarking } from "./marking";

function setup(pages: number, lastPage: number, failing: number[] = []) {
  let running = 0;
  let most = 0;
  const deps = {
    writes: { updateGroup: vi.fn() },
    client: { invalidateQueries: vi.fn(async () => {}) },
    toast: { error: vi.fn(), info: vi.fn() },
    requests: {
      listChatGroups: vi.fn(async (page: number) => ({
        data: page <= pages ? [ChatGroup.parse({ id: page, name: `G${page}`, unread_count: 1 })] : [],
        current_page: page,
        last_page: lastPage,
      })),
      markGroupRead: vi.fn(async (id: number) => {
        most = Math.max(most, ++running);
        await new Promise((r) => setTimeout(r, 1));
        running--;
        if (failing.includes(id)) throw new Error("nope");
      }),
    },
  };
  return { deps, marking: createMarking(deps), most: () => most };
}

describe("marking every group read", () => {
  it("walks at most 1,000 pages, marks four at a time, and says when more remain", async () => {
    const { deps, marking, most } = setup(1_200, 5_000);
    await marking.markAllRead([]);
    expect(deps.requests.listChatGroups).toHaveBeenCalledTimes(1_000);
    expect(deps.requests.markGroupRead).toHaveBeenCalledTimes(1_000);
    expect(most()).toBe(4);
    expect(deps.toast.info).toHaveBeenCalledWith(
      "Marked a large batch as read — run it again to finish the rest.",
    );
    expect(deps.toast.error).not.toHaveBeenCalled();
  });

  it("a failing page listing stops it with the error's text and refetches", async () => {
    const { deps, marking } = setup(3, 3);
    deps.requests.listChatGroups.mockRejectedValueOnce(new Error("Network error. Check your connection."));
    await marking.markAllRead([7]);
    expect(deps.writes.updateGroup.mock.calls.map((c) => c[0])).toEqual([7]);
    expect(deps.requests.markGroupRead).not.toHaveBeenCalled();
    expect(deps.toast.error).toHaveBeenCalledWith("Network error. Check your connection.");
    expect(deps.client.invalidateQueries).toHaveBeenCalledWith({ queryKey: ["groups"] });
  });

  it("one group read: a failure refetches the lists", async () => {
    const { deps, marking } = setup(1, 1, [5]);
    await marking.markOneRead(5);
    expect(deps.writes.updateGroup).toHaveBeenCalledTimes(1);
    expect(deps.client.invalidateQueries).toHaveBeenCalledWith({ queryKey: ["groups"] });
  });
});
