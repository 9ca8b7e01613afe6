// Quitting or restarting while messages are still going out asks the member first.
import { useStore } from "../../foundation/session/useStore";
import { ConfirmDialog } from "../../foundation/ui/Dialog";
import { outboxBusy } from "./instance";

export type QuitReason = "quit" | "update";

interface Question {
  reason: QuitReason;
  answer: (yes: boolean) => void;
}

export interface QuitGuard {
  confirmPendingSends(reason: QuitReason): Promise<boolean>;
  /** The open question, or null. */
  question(): Question | null;
  subscribe(listener: () => void): () => void;
}

export function createQuitGuard(busy: () => boolean): QuitGuard {
  let open: Question | null = null;
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };

  return {
    confirmPendingSends(reason) {
      if (!busy()) return Promise.resolve(true);
      // A newer request takes over: the one still open is answered no.
      open?.answer(false);
      return new Promise<boolean>((resolve) => {
        const question: Question = {
          reason,
          answer(yes) {
            if (open !== question) return;
            open = null;
            notify();
            resolve(yes);
          },
        };
        open = question;
        notify();
      });
    },
    question: () => open,
    subscribe(listener) {
      const entry = () => listener();
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
}

export const quitGuard: QuitGuard = createQuitGuard(outboxBusy);

export const confirmPendingSends = (reason: QuitReason): Promise<boolean> =>
  quitGuard.confirmPendingSends(reason);

const bodies: Record<QuitReason, string> = {
  quit: "Quitting now will stop them, and they won't be sent. (Choosing Quit again also quits.)",
  update: "Restarting to update now will stop them, and they won't be sent.",
};

/** Placed once in the signed-in frame; shows whichever question is open. */
export function QuitGuardDialog({ guard = quitGuard }: { guard?: QuitGuard }) {
  const question = useStore(guard, () => guard.question());
  return (
    <ConfirmDialog
      open={question !== null}
      onClose={() => question?.answer(false)}
      onConfirm={() => question?.answer(true)}
      title="Messages are still sending"
      body={question ? bodies[question.reason] : null}
      confirmLabel={question?.reason === "update" ? "Restart anyway" : "Quit anyway"}
      destructive
    />
  );
}
