import { lazy, Suspense } from "react";
import { PageSpinner } from "../../foundation/ui/Button";

const ConversationPane = lazy(() =>
  import("../conversation/ConversationPane").then((m) => ({ default: m.ConversationPane })),
);

/** The open group's conversation under its header, loaded on first use. */
export function ConversationSlot({ groupId, targetId }: { groupId: number; targetId: number | null }) {
  return (
    <div className="qm-chat-slot">
      <Suspense fallback={<PageSpinner />}>
        <ConversationPane groupId={groupId} targetId={targetId} />
      </Suspense>
    </div>
  );
}
