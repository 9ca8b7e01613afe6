// Marking groups read from the list: the badges clear at once, the service follows, and a failure
// refetches the lists so the real counts come back.
import type { QueryClient } from "@tanstack/react-query";
import { errorText } from "../../foundation/api/errors";
import { queryClient } from "../../foundation/api/queryClient";
import { nextPage, type PageEnvelope } from "../../foundation/model/records";
import { toast } from "../../foundation/ui/toast";
import * as requests from "../api/requests";
import type { ChatGroup } from "../model/records";
import { type TimelineWrites, timelineWrites } from "../timeline/writes";

const maxPages = 1_000;
const workers = 4;

export class MarkAllReadError extends Error {
  constructor(readonly failed: number) {
    super(`${failed} ${failed === 1 ? "group" : "groups"} couldn't be marked as read.`);
  }
}

export interface MarkingDeps {
  writes: Pick<TimelineWrites, "updateGroup">;
  requests: {
    listChatGroups(page: number, search: string): Promise<PageEnvelope<ChatGroup>>;
    markGroupRead(groupId: number): Promise<void>;
  };
  client: Pick<QueryClient, "invalidateQueries">;
  toast: Pick<typeof toast, "error" | "info">;
}

const read = (g: ChatGroup): ChatGroup => (g.unread_count === 0 ? g : { ...g, unread_count: 0 });

export function createMarking(deps: MarkingDeps) {
  const refetchLists = () => void deps.client.invalidateQueries({ queryKey: ["groups"] });

  /** One group from its row menu. */
  async function markOneRead(groupId: number): Promise<void> {
    deps.writes.updateGroup(groupId, read);
    try {
      await deps.requests.markGroupRead(groupId);
    } catch {
      refetchLists();
    }
  }

  /**
   * Clears the shown groups at once, then walks the whole list for every group with unread
   * messages and marks each, four at a time. Rejects with `MarkAllReadError` when any failed.
   */
  async function markAllReadRun(shownIds: readonly number[]): Promise<void> {
    for (const id of shownIds) deps.writes.updateGroup(id, read);
    const unread: number[] = [];
    let page: number | null = 1;
    let pages = 0;
    while (page !== null && pages < maxPages) {
      const envelope = await deps.requests.listChatGroups(page, "");
      pages++;
      for (const g of envelope.data) if (g.unread_count > 0) unread.push(g.id);
      page = nextPage(envelope);
    }
    if (page !== null) deps.toast.info("Marked a large batch as read — run it again to finish the rest.");
    for (const id of unread) deps.writes.updateGroup(id, read);
    let next = 0;
    let failed = 0;
    async function worker(): Promise<void> {
      while (next < unread.length) {
        const id = unread[next++] as number;
        try {
          await deps.requests.markGroupRead(id);
        } catch {
          failed++;
        }
      }
    }
    await Promise.all(Array.from({ length: Math.min(workers, unread.length) }, worker));
    if (failed > 0) throw new MarkAllReadError(failed);
  }

  /** The link's action: the toast and the refetch on failure. */
  async function markAllRead(shownIds: readonly number[]): Promise<void> {
    try {
      await markAllReadRun(shownIds);
    } catch (error) {
      deps.toast.error(errorText(error, "Could not mark everything as read."));
      refetchLists();
    }
  }

  return { markOneRead, markAllRead };
}

export const marking = createMarking({
  writes: timelineWrites,
  requests,
  client: queryClient,
  toast,
});
