import { useMemo } from "react";
import { matchesQuery } from "../../foundation/shell/palette";
import type { PaletteRow, PaletteSource } from "../../foundation/shell/parts";
import type { ChatGroup } from "../model/records";
import { useAllGroups } from "./groupList";

type Listed = Pick<ChatGroup, "id" | "name" | "description" | "unread_count"> &
  Partial<Pick<ChatGroup, "icon_url">>;

/** At most eight matching conversations, those with unread messages first, else in list order. */
export function conversationRows(query: string, groups: readonly Listed[]): PaletteRow[] {
  return groups
    .map((g, index) => ({ g, index }))
    .filter(({ g }) => matchesQuery(query, [g.name, g.description]))
    .sort((a, b) => Number(b.g.unread_count > 0) - Number(a.g.unread_count > 0) || a.index - b.index)
    .slice(0, 8)
    .map(({ g }) => ({
      key: `group-${g.id}`,
      section: "Conversations",
      label: g.name,
      hint: g.description ?? null,
      picture: { src: g.icon_url ?? null, name: g.name },
      unread: g.unread_count,
      href: `/chat/${g.id}`,
    }));
}

export const conversationSource: PaletteSource = {
  name: "conversations",
  useRows(query) {
    const groups = useAllGroups();
    return useMemo(() => conversationRows(query, groups), [query, groups]);
  },
};
