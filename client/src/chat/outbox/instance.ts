// The client's one outbox, bound to the signed-in member, the chat cache and the host.
import { setSendsPending } from "../../desktop/bridge";
import { localKv } from "../../foundation/session/localKv";
import { sessionStore } from "../../foundation/session/sessionStore";
import { useStore } from "../../foundation/session/useStore";
import { toast } from "../../foundation/ui/toast";
import { sendMessage } from "../api/requests";
import { insertMessage, updateGroup } from "../timeline/writes";
import { globalTimers } from "../timers";
import type { OutboxEntry } from "./entries";
import { createOutbox, type Outbox } from "./outbox";
import { uploadsMedia } from "./uploadsMedia";

function confirmLeaving(event: BeforeUnloadEvent): void {
  event.preventDefault();
  // Older engines ask only when a return value is set.
  event.returnValue = "";
}

/** While messages are going out, leaving the page asks first; the host is told so quitting asks too. */
function setBusy(busy: boolean): void {
  void setSendsPending(busy);
  if (busy) globalThis.addEventListener?.("beforeunload", confirmLeaving);
  else globalThis.removeEventListener?.("beforeunload", confirmLeaving);
}

export const outbox: Outbox = createOutbox({
  session: sessionStore,
  kv: localKv,
  send: sendMessage,
  timeline: { insertMessage, updateGroup },
  media: uploadsMedia,
  toast,
  setBusy,
  previews: {
    create: (file) => (typeof URL.createObjectURL === "function" ? URL.createObjectURL(file) : ""),
    release: (url) => {
      if (url !== "" && typeof URL.revokeObjectURL === "function") URL.revokeObjectURL(url);
    },
  },
  timers: globalTimers,
  newId: () => crypto.randomUUID(),
});

export const sendText: Outbox["sendText"] = (...args) => outbox.sendText(...args);
export const enqueueFiles: Outbox["enqueueFiles"] = (...args) => outbox.enqueueFiles(...args);
export const enqueueVoice: Outbox["enqueueVoice"] = (...args) => outbox.enqueueVoice(...args);
export const retry: Outbox["retry"] = (id) => outbox.retry(id);
export const remove: Outbox["remove"] = (id) => outbox.remove(id);
export const freeze: Outbox["freeze"] = (paused) => outbox.freeze(paused);
export const outboxBusy = (): boolean => outbox.busy();

/** The group's entries, oldest first; an empty list when it has none. */
export function useOutbox(groupId: number): readonly OutboxEntry[] {
  return useStore(outbox, () => outbox.forGroup(groupId));
}

export function useAllOutbox(): readonly OutboxEntry[] {
  return useStore(outbox, () => outbox.entries());
}
