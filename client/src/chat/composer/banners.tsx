import type { ReactNode } from "react";
import { MemberName } from "../../foundation/ui/elements";
import { plainText } from "../model/mentions";
import type { ChatMessage } from "../model/records";
import { replySnapshotOf, replySnippet } from "../model/texts";
import { PencilIcon, ReplyIcon } from "./icons";

export interface ComposerBannerProps {
  icon: ReactNode;
  title: ReactNode;
  snippet: string;
  /** "Cancel reply" or "Cancel edit". */
  cancelLabel: string;
  onCancel: () => void;
}

/** A strip above the field saying what the next send does, with a way out. */
export function ComposerBanner({ icon, title, snippet, cancelLabel, onCancel }: ComposerBannerProps) {
  return (
    <div className="qm-composer-banner">
      <span className="qm-composer-banner-icon">{icon}</span>
      <div className="qm-composer-banner-text">
        <div className="qm-composer-banner-title">{title}</div>
        <div className="qm-composer-banner-snippet">{snippet}</div>
      </div>
      <button
        type="button"
        className="qm-composer-banner-cancel"
        aria-label={cancelLabel}
        title={`${cancelLabel} (Esc)`}
        onClick={onCancel}
      >
        ✕
      </button>
    </div>
  );
}

/** Replying: who is quoted ("You" for the member's own) and what they said. */
export function ReplyBanner({
  message,
  myId,
  onCancel,
}: {
  message: ChatMessage;
  myId: number | null;
  onCancel: () => void;
}) {
  const quoted = replySnapshotOf(message);
  const mine = myId !== null && quoted.user?.id === myId;
  return (
    <ComposerBanner
      icon={<ReplyIcon />}
      title={
        mine ? (
          "You"
        ) : (
          <MemberName name={quoted.user?.name} hasCrestPass={quoted.user?.has_crest_pass === true} />
        )
      }
      snippet={replySnippet(quoted)}
      cancelLabel="Cancel reply"
      onCancel={onCancel}
    />
  );
}

/** Editing: the text being changed, or what stands for the message when it has none. */
export function EditBanner({ message, onCancel }: { message: ChatMessage; onCancel: () => void }) {
  const text = plainText(message.content).trim();
  return (
    <ComposerBanner
      icon={<PencilIcon />}
      title="Editing message"
      snippet={text !== "" ? text : replySnippet(replySnapshotOf(message))}
      cancelLabel="Cancel edit"
      onCancel={onCancel}
    />
  );
}
