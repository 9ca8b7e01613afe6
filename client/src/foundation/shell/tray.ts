import { useEffect } from "react";
import { syncTray } from "../../desktop/bridge";
import type { UnreadGroup } from "../../desktop/bridge/protocol";
import { useMe } from "../model/account";
import type { TrayPart, TrayShare } from "./parts";

export interface TraySummary {
  count: number;
  groups: UnreadGroup[];
  paused: boolean;
}

/** Counts add up, groups are listed in the parts' order, and any part's pause pauses. */
export function combineTray(shares: readonly TrayShare[]): TraySummary {
  return {
    count: shares.reduce((sum, s) => sum + s.count, 0),
    groups: shares.flatMap((s) => s.groups ?? []),
    paused: shares.some((s) => s.paused === true),
  };
}

/** Keeps the tray title, menu and badge in step with the shares, sending only changes. */
export function useTraySync(parts: readonly TrayPart[], sync: typeof syncTray = syncTray): void {
  // biome-ignore lint/correctness/useHookAtTopLevel: the list is fixed once loaded, so the hooks run in the same order on every render.
  const summary = combineTray(parts.map((part) => part.useShare()));
  const signature = JSON.stringify([summary.count, summary.groups, summary.paused]);
  useEffect(() => {
    const [count, groups, paused] = JSON.parse(signature) as [number, UnreadGroup[], boolean];
    void sync(count, groups, paused);
  }, [signature, sync]);
}

/** The notifications inbox's share: its unread entries. */
export const inboxTray: TrayPart = {
  name: "inbox",
  useShare: () => ({ count: useMe().data?.unread_count ?? 0 }),
};
