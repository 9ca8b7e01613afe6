// Test-only: rows mounted alone over the page, on a group's real conversation with a showcase of
// every kind of row after it, and a timed mount of mixed messages for the benchmark.
import { QueryClientProvider, useInfiniteQuery } from "@tanstack/react-query";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { MeResult } from "../../foundation/model/records";
import { ChatMessage } from "../model/records";
import type { OutboxEntry } from "../outbox/entries";
import { type ConversationData, flattenConversation } from "../timeline/pages";
import { conversationQuery } from "../timeline/queries";
import { ConversationRows } from "./ConversationRows";
import type { RowActions } from "./env";
import { timelineRowActions } from "./rowActions";

const picture = "/icon-128.png";

function parse(fields: Record<string, unknown>): ChatMessage {
  return ChatMessage.parse(fields);
}

/** Every kind of row once, dated just now, after the conversation's newest message. */
function showcase(myId: number, after: number): ChatMessage[] {
  const now = Date.now();
  const t = (min: number) => new Date(now - min * 60_000).toISOString();
  const me = { id: myId, name: "Demo Member", has_crest_pass: true };
  const ann = {
    id: 900_001,
    name: "Ann Lee-Worthington of the Very Long Surname",
    has_crest_pass: true,
    is_partner: true,
  };
  const bo = { id: 900_002, name: "Bo Chen" };
  let id = after;
  return [
    parse({
      id: ++id,
      user: bo,
      created_at: t(30),
      content: `@[${myId}:Demo Member] can you check travel.example.test/policy?`,
      reactions: [{ emoji: "👍", count: 5, user_ids: [myId, 900_001] }],
    }),
    parse({
      id: ++id,
      user: bo,
      created_at: t(29),
      type: "image",
      media_url: picture,
      width: 4000,
      height: 1000,
      content: null,
    }),
    parse({
      id: ++id,
      user: ann,
      created_at: t(20),
      content: "Partner update: our new rates are out.",
      link_preview: {
        url: "https://example.test/rates",
        title:
          "New corporate rates for 2025 — a very long title that wraps onto a second line and then is cut",
        description:
          "Everything assistants need to book the new rates, in one place, with examples and a long description.",
        site_name: "Example Hotels",
        image_url: `${location.origin}${picture}`,
      },
    }),
    parse({
      id: ++id,
      user: ann,
      created_at: t(19),
      type: "video",
      media_url: "/none.mp4",
      thumbnail_url: picture,
      width: 640,
      height: 360,
      duration_ms: 65_000,
      content: "Tour of the lobby",
    }),
    parse({
      id: ++id,
      user: me,
      created_at: t(10),
      content: "Thanks! I'll look now.",
      reply_to: { id: after - 1, user: bo, content: "Can you check the policy before Friday?" },
      reactions: [{ emoji: "❤️", count: 1, user_ids: [900_002] }],
    }),
    parse({
      id: ++id,
      user: me,
      created_at: t(9),
      content: "Edited to fix a typo, and a link https://example.test/a?b=c",
      edited_at: t(8),
    }),
    parse({
      id: ++id,
      user: me,
      created_at: t(8),
      type: "image",
      media_url: picture,
      width: 100,
      height: 3000,
      content: "Tall one",
    }),
    parse({ id: ++id, user: bo, created_at: t(7), is_deleted: true }),
    parse({ id: ++id, user: bo, created_at: t(6), type: "poll", content: "Lunch?" }),
    parse({
      id: ++id,
      user: bo,
      created_at: t(5),
      content: Array.from({ length: 26 }, (_, i) => `Line ${i + 1} of a long note`).join("\n"),
    }),
  ];
}

function outboxShowcase(groupId: number): OutboxEntry[] {
  const base = { groupId, replyTo: null, error: null };
  const file = new Blob();
  return [
    { ...base, id: "t1", kind: "text", content: "On its way\nwith two lines", status: "sending" },
    {
      ...base,
      id: "t2",
      kind: "text",
      content: "This one failed",
      status: "error",
      error: "Network error. Check your connection.",
    },
    {
      ...base,
      id: "p1",
      kind: "image",
      file,
      previewUrl: picture,
      caption: "Uploading a picture",
      status: "uploading",
      progress: 0.42,
    },
    {
      ...base,
      id: "p2",
      kind: "image",
      file,
      previewUrl: picture,
      caption: "",
      status: "queued",
      progress: null,
    },
    {
      ...base,
      id: "v1",
      kind: "audio",
      file,
      previewUrl: "",
      durationMs: 9000,
      waveform: Array.from({ length: 48 }, (_, i) => 20 + ((i * 37) % 80)),
      status: "error",
      progress: null,
    },
  ];
}

function noop() {}

function testActions(groupId: number, myId: number): RowActions {
  return {
    ...timelineRowActions(groupId, myId),
    reply: noop,
    jumpTo: (id) => document.getElementById(`message-${id}`)?.scrollIntoView({ block: "center" }),
    openMedia: noop,
    openProfile: noop,
    edit: noop,
    copyText: noop,
    saveMedia: noop,
    copyImage: noop,
    block: noop,
    retry: noop,
    remove: noop,
    openLink: noop,
  };
}

function host(): HTMLElement {
  const el = document.createElement("div");
  el.className = "qm-testbed";
  el.style.cssText =
    "position:fixed;inset:0;z-index:800;background:var(--qm-bg);display:flex;justify-content:center;";
  document.body.append(el);
  return el;
}

function myIdNow(): number {
  return queryClient.getQueryData<MeResult>(queryKeys.me())?.user.id ?? 0;
}

function SeededRows({ groupId, myId, dividerAt }: { groupId: number; myId: number; dividerAt: number }) {
  const { data } = useInfiniteQuery(conversationQuery(groupId));
  const loaded = flattenConversation(data as ConversationData | undefined);
  const last = loaded.at(-1)?.id ?? 0;
  const messages = [...loaded, ...showcase(myId, last + 1_000_000)];
  return (
    <ConversationRows
      myId={myId}
      messages={messages}
      dividerId={messages.at(-dividerAt)?.id ?? null}
      outbox={outboxShowcase(groupId)}
      actions={testActions(groupId, myId)}
    />
  );
}

/** Mounts a group's conversation with one row of every kind after it; answers the unmount. */
export function mountRowsTestbed(groupId: number): () => void {
  const el = host();
  const scroller = document.createElement("div");
  scroller.className = "qm-rows-testbed";
  scroller.style.cssText = "width:760px;max-width:100%;height:100%;overflow-y:auto;";
  el.append(scroller);
  const root = createRoot(scroller);
  root.render(
    <QueryClientProvider client={queryClient}>
      <SeededRows groupId={groupId} myId={myIdNow()} dividerAt={12} />
    </QueryClientProvider>,
  );
  return () => {
    root.unmount();
    el.remove();
  };
}

const lines = [
  "Morning all — has anyone booked the Lisbon offsite yet?",
  "I've put the agenda in the shared drive, see docs.example.test/agenda for the latest.",
  "Could we move the 3pm to Thursday? My exec lands late.",
  "Thank you, that's perfect 🙏",
  "Does anyone have a good template for expense reports? https://example.test/templates?kind=expenses",
  "Reminder: the car is booked for 7:15 tomorrow.",
];

/** A realistic run of n messages from five members: links, mentions, pictures, replies, reactions. */
export function mixedMessages(n: number, myId: number): ChatMessage[] {
  const start = Date.now() - n * 97_000;
  const members = [myId, 900_011, 900_012, 900_013, 900_014].map((id, i) => ({
    id,
    name: ["Demo Member", "Ann Lee", "Bo Chen", "Cara Diaz", "Dev Patel"][i],
    has_crest_pass: i % 2 === 0,
    profile_image_url: i === 1 ? picture : null,
  }));
  const out: ChatMessage[] = [];
  for (let i = 0; i < n; i++) {
    const user = members[(i * 7 + Math.floor(i / 3)) % members.length] as (typeof members)[number];
    const mention = members[(i + 2) % members.length] as (typeof members)[number];
    const fields: Record<string, unknown> = {
      id: 1 + i,
      chat_group_id: 1,
      user,
      created_at: new Date(start + i * 97_000).toISOString(),
      content: `${i % 4 === 0 ? `@[${mention.id}:${mention.name}] ` : ""}${lines[i % lines.length]}`,
    };
    if (i % 9 === 4)
      Object.assign(fields, {
        type: "image",
        media_url: picture,
        width: 640,
        height: 480,
        content: i % 2 ? "Venue" : null,
      });
    if (i % 7 === 3 && out.length > 2) {
      const q = out[out.length - 2] as ChatMessage;
      fields.reply_to = { id: q.id, user: q.user, content: q.content, type: q.type, media_url: q.media_url };
    }
    if (i % 5 === 1)
      fields.reactions = [
        { emoji: "👍", count: 3, user_ids: [members[1]?.id, members[2]?.id, myId] },
        { emoji: "😂", count: 1, user_ids: [members[3]?.id] },
      ];
    if (i % 11 === 6)
      fields.link_preview = {
        url: "https://example.test/templates",
        title: "Expense templates",
        description: "Ready to use.",
        site_name: "Example",
      };
    out.push(parse(fields));
  }
  return out;
}

const frame = () => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));

/**
 * Draws n mixed messages from scratch and times it: until React has committed them, and until
 * the frame holding them is painted. The drawing starts inside an animation frame's callbacks,
 * so that same frame lays out and paints the rows, and the next frame's callback runs after it.
 */
export async function timeRowsMount(
  n: number,
): Promise<{ committed: number; painted: number; rows: number }> {
  const messages = mixedMessages(n, 1);
  const actions = testActions(1, 1);
  const el = host();
  const scroller = document.createElement("div");
  scroller.style.cssText = "width:760px;height:100%;overflow-y:auto;";
  el.append(scroller);
  await frame();
  const root = createRoot(scroller);
  const t0 = performance.now();
  flushSync(() => root.render(<ConversationRows myId={1} messages={messages} actions={actions} />));
  const committed = performance.now() - t0;
  const painted = (await frame()) - t0;
  const rows = scroller.querySelectorAll(".qm-row").length;
  root.unmount();
  el.remove();
  return { committed, painted, rows };
}
