import type { Channel } from "pusher-js";
import type { RealtimeConnection } from "./connection";

export const groupChannelPrefix = "App.Models.Group.";

export function groupChannel(groupId: number): string {
  return groupChannelPrefix + groupId;
}

/** Sorted, without repeats: the form the wanted set is compared in. */
export function wantedIds(ids: Iterable<number>): number[] {
  return [...new Set(ids)].filter((id) => Number.isFinite(id)).sort((a, b) => a - b);
}

export type BindChannel = (channel: Channel, groupId: number) => void;

/**
 * Keeps the joined group channels equal to the wanted set on the current connection.
 * `joinGroupChannels` is called with every change of groups or connection; `leaveAll` when the
 * frame goes away.
 */
export function createGroupChannels(bind: BindChannel) {
  let joinedOn: RealtimeConnection | null = null;
  let joined: number[] = [];

  function leave(connection: RealtimeConnection, ids: readonly number[]) {
    for (const id of ids) connection.client.unsubscribe(groupChannel(id));
  }

  function joinGroupChannels(connection: RealtimeConnection | null, ids: Iterable<number>): void {
    if (joinedOn !== connection) {
      // A replaced connection gives up its channels before the new one joins anything.
      if (joinedOn) leave(joinedOn, joined);
      joinedOn = connection;
      joined = [];
    }
    if (!connection) return;
    const wanted = wantedIds(ids);
    if (wanted.length === joined.length && wanted.every((id, i) => id === joined[i])) return;
    const keep = new Set(wanted);
    leave(
      connection,
      joined.filter((id) => !keep.has(id)),
    );
    const had = new Set(joined);
    for (const id of wanted) {
      if (!had.has(id)) bind(connection.client.subscribe(groupChannel(id)), id);
    }
    joined = wanted;
  }

  function leaveAll(): void {
    if (joinedOn) leave(joinedOn, joined);
    joinedOn = null;
    joined = [];
  }

  return { joinGroupChannels, leaveAll, joined: () => [...joined] };
}
