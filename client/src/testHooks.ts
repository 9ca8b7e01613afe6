// Under WebDriver the end-to-end tests drive the real bridge, session and router from the page.

import type { AppRouter } from "./app/routes";
import * as bridge from "./desktop/bridge";
import { realtime } from "./foundation/realtime/connection";
import { onGroupEvent } from "./foundation/realtime/events";
import { status } from "./foundation/realtime/status";
import { sessionStore } from "./foundation/session/sessionStore";

export function installTestHooks(router: AppRouter): void {
  Object.defineProperty(globalThis, "__quillmereTest", {
    value: Object.freeze({
      bridge,
      sessionStore,
      router,
      realtime: Object.freeze({
        state: () => realtime.peek()?.state() ?? null,
        socketId: () => realtime.peek()?.socketId() ?? null,
        computed: () => status.computed(),
        onGroupEvent,
      }),
    }),
  });
}
