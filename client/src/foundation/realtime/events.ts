import type { Channel } from "pusher-js";
import { z } from "zod";
import { recordId } from "../model/read";
import { createListeners } from "../session/listeners";
import { groupChannelPrefix } from "./channels";

// What the group channels carry. Messages are checked only for what routing them needs; the chat
// records read the rest leniently. Ids may come as text ("42"); handlers always get numbers.
const id = recordId;
const groupId = id.nullish();
const messageLike = z.looseObject({ id, chat_group_id: groupId });
const messagePayload = z.union([z.looseObject({ message: messageLike }), messageLike]);
const user = z.looseObject({ id, name: z.string().nullish() });

export const groupEventReaders = {
  "message-created": messagePayload,
  "message-updated": messagePayload,
  "message-deleted": z.looseObject({ id, chat_group_id: groupId }),
  "message-reactions": z.looseObject({ id, chat_group_id: groupId, reactions: z.unknown() }),
  typing: z.looseObject({ user, chat_group_id: groupId }),
} as const;

export type GroupEventName = keyof typeof groupEventReaders;
export const groupEventNames = Object.keys(groupEventReaders) as GroupEventName[];

export interface GroupEvent {
  name: GroupEventName;
  /** The group of the channel it arrived on. */
  groupId: number;
  payload: Record<string, unknown>;
}

export type GroupEventHandler = (event: GroupEvent) => void;

export function createGroupEvents() {
  const handlers = new Set<GroupEventHandler>();
  const changed = createListeners();

  function deliver(name: GroupEventName, groupId: number, data: unknown): void {
    const checked = groupEventReaders[name].safeParse(data);
    if (!checked.success) return;
    const event: GroupEvent = { name, groupId, payload: checked.data as Record<string, unknown> };
    for (const handler of [...handlers]) {
      try {
        handler(event);
      } catch {
        // One failing handler must not stop the others or later events.
      }
    }
  }

  /** Listens to every group event on a freshly joined channel. */
  function bindChannel(channel: Channel, groupId: number): void {
    for (const name of groupEventNames) channel.bind(name, (data: unknown) => deliver(name, groupId, data));
  }

  function onGroupEvent(handler: GroupEventHandler): () => void {
    const entry: GroupEventHandler = (e) => handler(e);
    handlers.add(entry);
    changed.notify();
    return () => {
      handlers.delete(entry);
    };
  }

  return { deliver, bindChannel, onGroupEvent };
}

export const groupEvents = createGroupEvents();
export const onGroupEvent = groupEvents.onGroupEvent;

export function groupIdOfChannel(channel: string): number | null {
  if (!channel.startsWith(groupChannelPrefix)) return null;
  const n = Number(channel.slice(groupChannelPrefix.length));
  return Number.isInteger(n) ? n : null;
}
