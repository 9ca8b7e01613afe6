import { useInfiniteQuery } from "@tanstack/react-query";
import { getRouteApi, useNavigate } from "@tanstack/react-router";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { isDesktop } from "../../desktop/bridge";
import { useMe } from "../../foundation/model/account";
import { localStore } from "../../foundation/session/storage";
import { useStore } from "../../foundation/session/useStore";
import { isTypingTarget } from "../../foundation/shell/keyboard";
import { withMod } from "../../foundation/shell/platform";
import { EmptyState } from "../../foundation/ui/elements";
import { GroupList } from "../list/GroupList";
import { ChatIcon } from "../list/icons";
import { createPaneLayout } from "../list/paneLayout";
import { allGroups, groupsQuery } from "../timeline/queries";
import { ConversationHeader, type PaneButton } from "./ConversationHeader";
import { ConversationSlot } from "./ConversationSlot";
import { toggleFindBar, useFindBarOpen } from "./findToggle";
import { ResizeHandle } from "./ResizeHandle";
import "./chat.css";

const groupRoute = getRouteApi("/frame/chat/$groupId");

export const narrowQuery = "(max-width: 959px)";
const searchDelayMs = 300;

function useNarrow(): boolean {
  const subscribe = useCallback((changed: () => void) => {
    const list = globalThis.matchMedia?.(narrowQuery);
    list?.addEventListener("change", changed);
    return () => list?.removeEventListener("change", changed);
  }, []);
  const read = () => globalThis.matchMedia?.(narrowQuery).matches ?? false;
  return useSyncExternalStore(subscribe, read, read);
}

function useSettled(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (value === settled) return;
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, settled, ms]);
  return settled;
}

/** A group id from the address; anything but a positive whole number opens nothing. */
export function groupIdOf(param: string | undefined): number | null {
  if (param === undefined || !/^\d{1,15}$/.test(param)) return null;
  const id = Number(param);
  return id > 0 ? id : null;
}

/** The next (or previous) group of the list as shown; the first when none of them is open. */
export function stepGroup(ids: readonly number[], openId: number | null, by: 1 | -1): number | null {
  if (ids.length === 0) return null;
  const at = openId === null ? -1 : ids.indexOf(openId);
  if (at === -1) return ids[0] ?? null;
  return ids[Math.min(ids.length - 1, Math.max(0, at + by))] ?? null;
}

export function ChatScreen() {
  const match = groupRoute.useMatch({ shouldThrow: false });
  const groupId = groupIdOf(match?.params.groupId);
  const targetId = match?.search.message ?? null;
  const navigate = useNavigate();
  const narrow = useNarrow();
  const [layoutStore] = useState(() => createPaneLayout(localStore));
  const layout = useStore(layoutStore, layoutStore.get);
  const myId = useMe().data?.user.id ?? null;

  const [search, setSearch] = useState("");
  const shownSearch = useSettled(search.trim(), searchDelayMs);
  const query = useInfiniteQuery(groupsQuery(shownSearch));
  const shownIds = useMemo(() => allGroups(query.data).map((g) => g.id), [query.data]);

  const conversationPane = useRef<HTMLElement>(null);
  const findOpen = useFindBarOpen(conversationPane);

  const open = useCallback(
    (id: number) => void navigate({ to: "/chat/$groupId", params: { groupId: String(id) } }),
    [navigate],
  );
  const step = useCallback(
    (by: 1 | -1) => {
      const next = stepGroup(shownIds, groupId, by);
      if (next !== null && next !== groupId) open(next);
    },
    [shownIds, groupId, open],
  );

  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
      if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
      if (isTypingTarget(e.target)) return;
      e.preventDefault();
      step(e.key === "ArrowDown" ? 1 : -1);
    }
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [step]);

  const hide = useCallback(() => layoutStore.setCollapsed(true), [layoutStore]);
  const show = useCallback(() => layoutStore.setCollapsed(false), [layoutStore]);

  const listShown = narrow ? groupId === null : !layout.collapsed;
  const conversationShown = !narrow || groupId !== null;
  const paneButton: PaneButton = narrow
    ? { kind: "back", onClick: () => void navigate({ to: "/chat" }) }
    : layout.collapsed
      ? { kind: "show", onClick: show }
      : null;

  return (
    <div className={["qm-chat", narrow && "qm-chat-narrow"].filter(Boolean).join(" ")}>
      {listShown && (
        <div className="qm-chat-list" style={narrow ? undefined : { width: layout.width }}>
          <GroupList
            search={search}
            onSearch={setSearch}
            shownSearch={shownSearch}
            query={query}
            openId={groupId}
            myId={myId}
            onHide={narrow ? null : hide}
            onStep={step}
            onOpen={open}
          />
        </div>
      )}
      {listShown && !narrow && <ResizeHandle width={layout.width} onWidth={layoutStore.setWidth} />}
      {conversationShown && (
        <section ref={conversationPane} className="qm-chat-conversation" aria-label="Conversation">
          {groupId === null ? (
            <NoConversation listHidden={layout.collapsed} onShow={show} />
          ) : (
            <>
              <ConversationHeader
                groupId={groupId}
                paneButton={paneButton}
                findOpen={findOpen}
                onFind={() => toggleFindBar(conversationPane.current)}
              />
              <ConversationSlot key={`${groupId}:${targetId}`} groupId={groupId} targetId={targetId} />
            </>
          )}
        </section>
      )}
    </div>
  );
}

function NoConversation({ listHidden, onShow }: { listHidden: boolean; onShow: () => void }) {
  return (
    <div className="qm-chat-none">
      {isDesktop && <div className="qm-chat-drag" data-drag-region="true" />}
      <EmptyState
        icon={<ChatIcon />}
        title="Pick a group to start chatting"
        body={
          listHidden
            ? `The group list is hidden. Show it again, or press ${withMod("K")} to jump to a group.`
            : `Your community groups are on the left. Press ↑ / ↓ to move between them, or ${withMod("K")} to jump to one.`
        }
        action={
          listHidden && (
            <button type="button" className="qm-chat-link" onClick={onShow}>
              Show groups
            </button>
          )
        }
      />
    </div>
  );
}
