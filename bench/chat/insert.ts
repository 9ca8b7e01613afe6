// Time per insertMessage into a conversation of 1,000 and of 10,000 messages held in a real query
// cache with a view subscribed to it. Writing one message must not cost more in a longer
// conversation: only its page and the entry's page list are copied.
import { InfiniteQueryObserver } from "../../client/node_modules/@tanstack/query-core/build/modern/index.js";
import { createQueryClient } from "../../client/src/foundation/api/queryClient.ts";
import { queryKeys } from "../../client/src/foundation/api/queryKeys.ts";
import { ChatMessage, type MessagesPage } from "../../client/src/chat/model/records.ts";
import type { ConversationData } from "../../client/src/chat/timeline/pages.ts";
import { createTimelineWrites } from "../../client/src/chat/timeline/writes.ts";

const GOAL = 1.5;
const ROUNDS = Number(process.env.ROUNDS ?? 30);
const PER_ROUND = Number(process.env.PER_ROUND ?? 200);
const GROUP = 4;

function message(id: number): ChatMessage {
  return ChatMessage.parse({
    id,
    chat_group_id: GROUP,
    user: { id: 1 + (id % 7), name: "Member" },
    content: `message ${id} with a few words of text`,
    reactions: [{ emoji: "👍", count: 1, user_ids: [2] }],
    created_at: new Date(Date.UTC(2025, 0, 1) + id * 1000).toISOString(),
  });
}

function conversationOf(size: number): ConversationData {
  const pages: MessagesPage[] = [];
  for (let start = 1; start <= size; start += 50) {
    const ids = Array.from({ length: Math.min(50, size - start + 1) }, (_, i) => start + i);
    pages.push({ messages: ids.map(message), hasMoreBefore: start > 1, hasMoreAfter: false });
  }
  return { pages, pageParams: pages.map((_, i) => (i === 0 ? {} : { after: i * 50 })) };
}

/** Median microseconds per insert over the rounds. */
function measure(size: number): number {
  const client = createQueryClient();
  const writes = createTimelineWrites(client);
  const key = queryKeys.messages(GROUP);
  const base = conversationOf(size);
  const view = new InfiniteQueryObserver(client, {
    queryKey: key,
    queryFn: async () => {
      throw new Error("the benchmark never fetches");
    },
    initialPageParam: {},
    getNextPageParam: () => undefined,
    enabled: false,
    staleTime: Number.POSITIVE_INFINITY,
  });
  let seen = 0;
  const stop = view.subscribe(() => {
    seen++;
  });
  const fresh = (() => {
    let next = size + 1;
    return () => message(next++);
  })();
  const perRound: number[] = [];
  for (let round = 0; round < ROUNDS + 3; round++) {
    client.setQueryData(key, base);
    // The first write after a foreign one indexes the conversation once; a refetch costs that too.
    writes.insertMessage(GROUP, fresh());
    const batch = Array.from({ length: PER_ROUND }, fresh);
    const t0 = performance.now();
    for (const m of batch) {
      if (writes.insertMessage(GROUP, m) !== "added") throw new Error("insert failed");
    }
    const us = ((performance.now() - t0) * 1000) / PER_ROUND;
    if (round >= 3) perRound.push(us); // the first rounds warm the engine up
  }
  stop();
  // Drops the entries and their collection timers, so the process can end.
  client.clear();
  if (seen === 0) throw new Error("the view never heard of an insert");
  perRound.sort((a, b) => a - b);
  return perRound[Math.floor(perRound.length / 2)] as number;
}

measure(1_000); // warms the engine up for both sizes
const small = measure(1_000);
const large = measure(10_000);
const ratio = large / small;
console.log("insertMessage into a cached conversation (median of rounds, view subscribed)");
console.log(`  1,000 messages:  ${small.toFixed(2)} µs per insert`);
console.log(`  10,000 messages: ${large.toFixed(2)} µs per insert`);
console.log(`  goal: ratio 10k/1k ≤ ${GOAL} — ratio ${ratio.toFixed(2)}: ${ratio <= GOAL ? "met" : "NOT met"}`);
