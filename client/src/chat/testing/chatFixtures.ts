// Small chat records and a fake chat service for tests.
import { vi } from "vitest";
import { ChatGroup, ChatMessage, type MessagesPage } from "../model/records";
import type { ConversationData } from "../timeline/pages";

const time = (id: number) => new Date(Date.UTC(2025, 0, 1) + id * 1000).toISOString();

export function message(id: number, fields: Record<string, unknown> = {}): ChatMessage {
  return ChatMessage.parse({
    id,
    chat_group_id: 4,
    user: { id: 1, name: "Ana Lind" },
    content: `m${id}`,
    created_at: time(id),
    ...fields,
  });
}

export function group(id: number, fields: Record<string, unknown> = {}): ChatGroup {
  return ChatGroup.parse({ id, name: `Group ${id}`, ...fields });
}

export function page(ids: number[], more: Partial<MessagesPage> = {}): MessagesPage {
  return { messages: ids.map((id) => message(id)), hasMoreBefore: false, hasMoreAfter: false, ...more };
}

export function conversation(...pages: MessagesPage[]): ConversationData {
  return { pages, pageParams: pages.map((_, i) => (i === 0 ? {} : { after: i })) };
}

export function groupsData(...pages: ChatGroup[][]) {
  return {
    pages: pages.map((data, i) => ({ data, current_page: i + 1, last_page: pages.length })),
    pageParams: pages.map((_, i) => i + 1),
  };
}

/**
 * A service holding one conversation of messages 1..count in group 4, paged like the real one:
 * newest page, before, after and around a message; an unknown target is a 404. Records every
 * request's query text.
 */
export function fakeMessagesService(count: number) {
  const asked: string[] = [];
  const spy = vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
    const url = new URL(String(input));
    const q = url.searchParams;
    asked.push(
      [...q]
        .filter(([k]) => k !== "limit" && k !== "version")
        .map(([k, v]) => `${k}=${v}`)
        .join("&") || "newest",
    );
    const limit = Number(q.get("limit") ?? 50);
    const ids = Array.from({ length: count }, (_, i) => i + 1);
    let from: number;
    let to: number | undefined;
    if (q.has("before_id")) {
      to = Number(q.get("before_id")) - 1;
      from = Math.max(0, to - limit);
    } else if (q.has("after_id")) from = Number(q.get("after_id"));
    else if (q.has("around_id")) {
      const at = Number(q.get("around_id"));
      if (at < 1 || at > count)
        return new Response(JSON.stringify({ success: false, message: "Not found" }), { status: 404 });
      from = Math.max(0, at - 1 - Math.floor(limit / 2));
    } else from = Math.max(0, count - limit);
    const slice = ids.slice(from, to ?? from + limit);
    const body = {
      data: slice.map((id) => ({ id, user: { id: 1 }, created_at: time(id) })),
      meta: { has_more_before: (slice[0] ?? 1) > 1, has_more_after: (slice.at(-1) ?? count) < count },
    };
    return new Response(JSON.stringify(body), { status: 200 });
  });
  return { asked, spy };
}
