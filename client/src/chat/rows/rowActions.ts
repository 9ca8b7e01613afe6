import { deleteMessageForEveryone, toggleReaction } from "../timeline/actions";
import type { RowActions } from "./env";

/** The timeline's own reaction and delete actions for one group, as the rows call them. */
export function timelineRowActions(
  groupId: number,
  myId: number,
): Pick<RowActions, "react" | "deleteForEveryone"> {
  return {
    react: (message, emoji) => toggleReaction(groupId, message, myId, emoji),
    deleteForEveryone: (message) => deleteMessageForEveryone(groupId, message),
  };
}
