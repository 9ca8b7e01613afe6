// Under WebDriver the end-to-end tests drive the real bridge, session and router from the page.

import { InfiniteQueryObserver } from "@tanstack/react-query";
import type { AppRouter } from "./app/routes";
import { mountComposerTestbed } from "./chat/composer/testbed";
import * as conversationTestbed from "./chat/conversation/testbed";
import { mountMentionTestbed } from "./chat/mentions/testbed";
import { outbox } from "./chat/outbox/instance";
import { mountRowsTestbed, timeRowsMount } from "./chat/rows/testbed";
import { openConversation } from "./chat/timeline/openConversation";
import { allGroups, conversationQuery, totalUnread } from "./chat/timeline/queries";
import type { GroupsData } from "./chat/timeline/writes";
import * as pictures from "./chat/uploads/pictures";
import { uploadFile } from "./chat/uploads/upload";
import * as video from "./chat/uploads/video";
import * as bridge from "./desktop/bridge";
import { queryClient } from "./foundation/api/queryClient";
import { queryKeys } from "./foundation/api/queryKeys";
import { copyImage, copyText, saveMedia } from "./foundation/media/media";
import { openMediaViewer } from "./foundation/media/openMediaViewer";
import type { MeResult } from "./foundation/model/records";
import { mountProfileTestbed } from "./foundation/profile/testbed";
import { realtime } from "./foundation/realtime/connection";
import { onGroupEvent } from "./foundation/realtime/events";
import { status } from "./foundation/realtime/status";
import { sessionStore } from "./foundation/session/sessionStore";

const groupList = () => allGroups(queryClient.getQueryData<GroupsData>(queryKeys.groups("")));

// Conversations held as a screen would hold them, so that invalidation refetches them.
const watching = new Map<number, () => void>();

function watchConversation(groupId: number): void {
  if (watching.has(groupId)) return;
  const observer = new InfiniteQueryObserver(queryClient, conversationQuery(groupId));
  const stop = observer.subscribe(() => {});
  watching.set(groupId, stop);
}

export function installTestHooks(router: AppRouter): void {
  Object.defineProperty(globalThis, "__quillmereTest", {
    value: Object.freeze({
      bridge,
      sessionStore,
      router,
      queries: queryClient,
      chat: Object.freeze({
        unreadOf: (groupId: number) => groupList().find((g) => g.id === groupId)?.unread_count ?? null,
        /** The count the tray shows: unread chat messages and inbox entries. */
        trayCount: () =>
          totalUnread(queryClient.getQueryData<GroupsData>(queryKeys.groups(""))) +
          (queryClient.getQueryData<MeResult>(queryKeys.me())?.unread_count ?? 0),
        watchConversation,
        unwatchConversations(): void {
          for (const stop of watching.values()) stop();
          watching.clear();
        },
        /** The ids of the cached conversation exactly as its pages hold them, repeats included. */
        conversationIds: (groupId: number) =>
          (queryClient.getQueryData(conversationQuery(groupId).queryKey)?.pages ?? []).flatMap((p) =>
            p.messages.map((m) => m.id),
          ),
        openConversation,
      }),
      uploads: Object.freeze({ uploadFile, ...pictures, ...video }),
      media: Object.freeze({ openViewer: openMediaViewer, saveMedia, copyImage, copyText }),
      /**
       * Shared pieces mounted alone over the page: a field with its mention picker, profile card
       * openers, a conversation's message rows, the composer; and the rows' mount timed.
       */
      pieces: Object.freeze({
        mountMentionTestbed,
        mountProfileTestbed,
        mountRowsTestbed,
        timeRowsMount,
        mountComposerTestbed,
      }),
      /** A conversation view over the page, a conversation loaded whole, and its timings. */
      conversation: Object.freeze({ ...conversationTestbed }),
      outbox: Object.freeze({
        sendText: (groupId: number, text: string) => outbox.sendText(groupId, text),
        retry: (id: string) => outbox.retry(id),
        /** Each entry's id, kind, status and error. */
        entries: () => outbox.entries().map(({ id, kind, status, error }) => ({ id, kind, status, error })),
        busy: () => outbox.busy(),
      }),
      realtime: Object.freeze({
        state: () => realtime.peek()?.state() ?? null,
        socketId: () => realtime.peek()?.socketId() ?? null,
        computed: () => status.computed(),
        onGroupEvent,
      }),
    }),
  });
}
