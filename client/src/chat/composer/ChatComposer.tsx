import { type ReactNode, useMemo } from "react";
import { toast as sharedToast } from "../../foundation/ui/toast";
import { type DraftsStore, draftKeys } from "../drafts/drafts";
import { groupMentionSource, type MentionSource } from "../mentions/MentionPicker";
import { decodeForEditing } from "../model/mentions";
import type { ChatMessage, ReplySnapshot } from "../model/records";
import { replySnapshotOf } from "../model/texts";
import { type Recording, SendsPausedError } from "../outbox/entries";
import { enqueueFiles, enqueueVoice, sendText } from "../outbox/instance";
import { editMessageText } from "../timeline/actions";
import { signalTyping } from "../typing/typingSignal";
import { CHAT_FILE_ACCEPT } from "../uploads/video";
import { EditBanner, ReplyBanner } from "./banners";
import { Composer } from "./Composer";
import { lastEditableMessage } from "./lastEditable";
import type { VoiceRecorderSeam } from "./voice";

export const composerHint =
  "Enter to send · Shift+Enter for a new line · ↑ to edit your last message · @ to mention";

/** What the chat composer does with what the member writes: the outbox, edits and the typing signal. */
export interface ChatSendActions {
  sendText: (groupId: number, content: string, replyTo?: ReplySnapshot | null) => void;
  enqueueFiles: (
    groupId: number,
    files: readonly Blob[],
    caption?: string,
    replyTo?: ReplySnapshot | null,
  ) => number;
  enqueueVoice: (groupId: number, recording: Recording, replyTo?: ReplySnapshot | null) => void;
  editMessageText: (groupId: number, message: ChatMessage, content: string) => Promise<void>;
  signalTyping: (groupId: number) => void;
  toast: { info: (message: string) => void };
}

export const chatSendActions: ChatSendActions = {
  sendText,
  enqueueFiles,
  enqueueVoice,
  editMessageText,
  signalTyping,
  toast: sharedToast,
};

export interface ChatComposerProps {
  groupId: number;
  /** The group's name, when known: the field is "Message {name}". */
  groupName: string | null | undefined;
  myId: number | null;
  /** The loaded messages in timeline order, for Up to edit the newest own one. */
  messages: readonly ChatMessage[];
  /** The message being answered, or null. */
  replyTo: ChatMessage | null;
  onCancelReply: () => void;
  /** The message being edited, or null; the field then edits it. */
  editing: ChatMessage | null;
  /** Starts editing a message (Up in an empty field). */
  onEdit: (message: ChatMessage) => void;
  onCancelEdit: () => void;
  /** Something went out (text, files, voice): the view follows to the latest. */
  onSent?: () => void;
  /** Focus the field on creation; off when the conversation opened at a message. */
  autofocus?: boolean;
  disabled?: boolean;
  /** The voice-note recorder; without it there is no voice button. */
  voiceRecorder?: VoiceRecorderSeam;
  mentions?: { source: MentionSource; sourceKey: string };
  actions?: ChatSendActions;
  drafts?: DraftsStore;
}

/** Runs an outbox call; paused sends tell the member and refuse, so the composer keeps the text. */
function unlessPaused<T>(actions: ChatSendActions, run: () => T): T | typeof paused {
  try {
    return run();
  } catch (error) {
    if (error instanceof SendsPausedError) {
      actions.toast.info(error.message);
      return paused;
    }
    throw error;
  }
}
const paused = Symbol("paused");

/**
 * The conversation's composer: a new message (with its draft and reply), or, while a message is
 * being edited, that message's text; the hint line under either.
 */
export function ChatComposer({
  groupId,
  groupName,
  myId,
  messages,
  replyTo,
  onCancelReply,
  editing,
  onEdit,
  onCancelEdit,
  onSent,
  autofocus = true,
  disabled,
  voiceRecorder,
  mentions: givenMentions,
  actions = chatSendActions,
  drafts,
}: ChatComposerProps) {
  const mentions = useMemo(() => givenMentions ?? groupMentionSource(groupId), [givenMentions, groupId]);
  const replySnapshot = replyTo ? replySnapshotOf(replyTo) : null;

  const afterSending = () => {
    if (replyTo) onCancelReply();
    onSent?.();
  };

  let composer: ReactNode;
  if (editing) {
    const kind = editing.type;
    composer = (
      <Composer
        key={`edit-${editing.id}`}
        variant="chat"
        placeholder={kind === "image" || kind === "video" ? "Add a caption" : "Message"}
        label="Edit message"
        confirm
        autofocus
        disabled={disabled}
        initial={decodeForEditing(editing.content)}
        mentionSource={mentions.source}
        mentionSourceKey={mentions.sourceKey}
        banner={<EditBanner message={editing} onCancel={onCancelEdit} />}
        onEscape={onCancelEdit}
        onSend={async (encoded) => {
          if (encoded !== (editing.content ?? "").trim()) {
            await actions.editMessageText(groupId, editing, encoded);
          }
          onCancelEdit();
        }}
      />
    );
  } else {
    const name = groupName?.trim() ?? "";
    composer = (
      <Composer
        key={`group-${groupId}`}
        variant="chat"
        placeholder="Message"
        label={`Message ${name}`.trim()}
        autofocus={autofocus}
        disabled={disabled}
        accept={CHAT_FILE_ACCEPT}
        draftKey={draftKeys.group(groupId)}
        drafts={drafts}
        mentionSource={mentions.source}
        mentionSourceKey={mentions.sourceKey}
        banner={replyTo ? <ReplyBanner message={replyTo} myId={myId} onCancel={onCancelReply} /> : undefined}
        onEscape={replyTo ? onCancelReply : undefined}
        onUpOnEmpty={() => {
          const last = lastEditableMessage(messages, myId);
          if (last) onEdit(last);
        }}
        onTextChange={(text) => {
          if (text.trim() !== "") actions.signalTyping(groupId);
        }}
        onSend={(encoded) => {
          if (unlessPaused(actions, () => actions.sendText(groupId, encoded, replySnapshot)) === paused) {
            throw new SendsPausedError();
          }
          afterSending();
        }}
        onFiles={(files, caption) => {
          const queued = unlessPaused(actions, () =>
            actions.enqueueFiles(groupId, files, caption, replySnapshot),
          );
          if (queued === paused) return false;
          if (queued > 0) afterSending();
          return true;
        }}
        voiceRecorder={voiceRecorder}
        onVoice={
          voiceRecorder
            ? (recording) => {
                if (
                  unlessPaused(actions, () => actions.enqueueVoice(groupId, recording, replySnapshot)) !==
                  paused
                )
                  afterSending();
              }
            : undefined
        }
      />
    );
  }

  return (
    <div className="qm-chat-composer">
      {composer}
      <p className="qm-composer-hint">{composerHint}</p>
    </div>
  );
}
