import { createListeners } from "../../foundation/session/listeners";

export interface OpenConversation {
  /** The group whose conversation is on screen. */
  readonly groupId: number | null;
  /** Whether that conversation is scrolled to its newest message. */
  readonly atBottom: boolean;
}

export function createOpenConversation() {
  const listeners = createListeners();
  let state: OpenConversation = { groupId: null, atBottom: true };

  function set(next: OpenConversation): void {
    if (next.groupId === state.groupId && next.atBottom === state.atBottom) return;
    state = next;
    listeners.notify();
  }

  return {
    get: (): OpenConversation => state,
    open: (groupId: number): void => set({ ...state, groupId }),
    /** Only the view that still owns the marker clears it. */
    close(groupId: number): void {
      if (state.groupId === groupId) set({ ...state, groupId: null });
    },
    setAtBottom: (atBottom: boolean): void => set({ ...state, atBottom }),
    subscribe: listeners.subscribe,
  };
}

export type OpenConversationStore = ReturnType<typeof createOpenConversation>;

export const openConversation: OpenConversationStore = createOpenConversation();
