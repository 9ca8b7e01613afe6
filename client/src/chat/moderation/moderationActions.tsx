import { useQueryClient } from "@tanstack/react-query";
import { type ReactNode, useCallback, useRef, useState } from "react";
import { ConfirmDialog } from "../../foundation/ui/Dialog";
import { toast } from "../../foundation/ui/toast";
import { isMemberId } from "../blocks/blockMember";
import { blockConfirmed } from "./blocking";

export interface ModerationCallbacks {
  /** After a block went through, with the member's id. */
  onBlocked?: (memberId: number) => void;
}

export interface ModerationActions {
  /** Asks to block a member; a blank name reads "this user". */
  askBlock: (memberId: number, name: string | null | undefined) => void;
  /** The confirmation; draw it once, anywhere in the asking screen. */
  dialog: ReactNode;
}

type Asking = { memberId: number; name: string };

/** The block action shared by every screen that offers it: a confirmation first, then the block. */
export function useModerationActions({ onBlocked }: ModerationCallbacks = {}): ModerationActions {
  const client = useQueryClient();
  const [asking, setAsking] = useState<Asking | null>(null);
  const [busy, setBusy] = useState(false);
  // The screen's newest callback, so an answer arriving after a re-render reaches it.
  const blocked = useRef(onBlocked);
  blocked.current = onBlocked;

  const askBlock = useCallback((memberId: number, name: string | null | undefined) => {
    // A message from a sender the client could not read carries no one to block.
    if (!isMemberId(memberId)) {
      toast.error("Could not block this user.");
      return;
    }
    setAsking({ memberId, name: name?.trim() ? name : "this user" });
  }, []);

  function confirm() {
    const to = asking;
    setAsking(null);
    if (!to) return;
    setBusy(true);
    void blockConfirmed(client, to.memberId, to.name, (id) => blocked.current?.(id)).finally(() =>
      setBusy(false),
    );
  }

  const dialog = (
    <ConfirmDialog
      open={asking !== null}
      onClose={() => setAsking(null)}
      onConfirm={confirm}
      title={`Block ${asking?.name}?`}
      body="You won't see their posts, comments or messages, and they won't be able to mention you."
      confirmLabel="Block"
      destructive
      busy={busy}
    />
  );

  return { askBlock, dialog };
}
