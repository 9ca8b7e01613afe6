import { createContext, type ReactNode, useContext } from "react";
import type { Point } from "../../foundation/ui/ContextMenu";
import type { ChatMember, ChatMessage } from "../model/records";

/** What the rows ask of the screen around them: the viewer, the card, the composer, the outbox. */
export interface RowActions {
  /** Sets the member's reaction (none removes it): `toggleReaction` of the timeline. */
  react: (message: ChatMessage, emoji: string | null) => unknown;
  /** Deletes for everyone: `deleteMessageForEveryone` of the timeline. */
  deleteForEveryone: (message: ChatMessage) => unknown;
  reply: (message: ChatMessage) => void;
  /** Scrolls to the quoted message. */
  jumpTo: (messageId: number) => void;
  openMedia: (message: ChatMessage) => void;
  openProfile: (member: ChatMember, opener: HTMLElement) => void;
  edit: (message: ChatMessage) => void;
  /** Closes the edit under way, if any (its message was deleted). */
  closeEdit?: () => void;
  copyText: (text: string, what: "Text" | "Transcript") => void;
  saveMedia: (message: ChatMessage) => void;
  copyImage: (message: ChatMessage) => void;
  /** Asks to block the member, named as the confirmation should name them. */
  block: (memberId: number, name: string) => void;
  retry: (entryId: string) => void;
  remove: (entryId: string) => void;
  /** Where web addresses go: the host's opener by default. */
  openLink?: (address: string) => Promise<void> | void;
  /** Draws a voice note with its trailing detail; a still one stands in without it. */
  voiceNote?: (message: ChatMessage, trailing: ReactNode) => ReactNode;
}

export interface RowsEnv {
  myId: number | null;
  /** Names of the loaded messages' senders, for reaction titles. */
  names: ReadonlyMap<number, string>;
  actions: RowActions;
  openMenu: (message: ChatMessage, mine: boolean, anchor: Point) => void;
  openPicker: (message: ChatMessage, anchor: HTMLElement) => void;
}

export const RowsContext = createContext<RowsEnv | null>(null);

export function useRowsEnv(): RowsEnv {
  const env = useContext(RowsContext);
  if (!env) throw new Error("message rows need their conversation around them");
  return env;
}
