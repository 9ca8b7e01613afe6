// Blocking a member once the member has confirmed, and its undo. Both run on after the screen that
// asked has gone: the Undo lives in a toast.
import type { QueryClient } from "@tanstack/react-query";
import { errorText } from "../../foundation/api/errors";
import { toast } from "../../foundation/ui/toast";
import { setBlocked } from "../blocks/blockedSet";
import { blockMember, unblockMember } from "../blocks/blockMember";

/** What the service leaves out or adds back after a block or its undo. */
export const moderatedFamilies = ["feed", "comments", "messages", "groups", "blocks"] as const;

export function invalidateModerated(client: QueryClient): void {
  for (const family of moderatedFamilies) void client.invalidateQueries({ queryKey: [family] });
}

/** Settles once the block request has; the lists refetch in the background. */
export async function blockConfirmed(
  client: QueryClient,
  memberId: number,
  name: string,
  onBlocked?: (memberId: number) => void,
): Promise<void> {
  try {
    await blockMember(memberId);
  } catch (error) {
    toast.error(errorText(error, "Could not block this user."));
    return;
  }
  setBlocked(memberId, true);
  toast.success(`${name} blocked`, { label: "Undo", run: () => void undoBlock(client, memberId, name) });
  invalidateModerated(client);
  onBlocked?.(memberId);
}

export async function undoBlock(client: QueryClient, memberId: number, name: string): Promise<void> {
  try {
    await unblockMember(memberId);
  } catch (error) {
    toast.error(errorText(error, "Could not unblock."));
    return;
  }
  setBlocked(memberId, false);
  toast.info(`${name} unblocked`);
  invalidateModerated(client);
}
