// Runs in the page: the client's own persister and trims over a cache at the full size, a dozen
// conversations of 150 messages as members write them, the group list and the member.
import { QueryClient } from "@tanstack/query-core";
import { conversationTrim } from "../../../client/src/chat/timeline/snapshotTrim";
import { feedTrim } from "../../../client/src/community/feed/snapshotTrim";
import { createOfflineCache } from "../../../client/src/foundation/api/persist";
import { meTrim, notificationsTrim } from "../../../client/src/foundation/api/persistTrim";

const email = "ana.lind@example.com";
const apiBase = "https://quillmere.example/";
const trims = [meTrim, notificationsTrim, conversationTrim, feedTrim];

// Deterministic, so every run measures the same cache.
let seed = 20250310;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2 ** 31;
  return seed / 2 ** 31;
};
const pick = <T>(xs: readonly T[]): T => xs[Math.floor(random() * xs.length)];

const names = [
  "Ana Lind",
  "Ben Okafor",
  "Chloé Martin",
  "Dev Patel",
  "Elena Rossi",
  "Farah Haddad",
  "Greg Olsen",
];
const members = names.map((name, i) => ({
  id: 100 + i,
  name,
  profile_image_url: `https://cdn.quillmere.example/avatars/${100 + i}.jpg`,
  job_title: pick(["Executive Assistant", "Personal Assistant", "Chief of Staff", "Office Manager"]),
  company: pick(["Northwind Capital", "Lumen Energy", "Harbour & Vale", "Atlas Partners"]),
  location: pick(["London", "Leeds", "Manchester", "Edinburgh"]),
  bio: null,
  is_partner: false,
  has_crest_pass: random() < 0.3,
}));
const phrases = [
  "Could someone share the updated travel policy before Friday?",
  "The board pack is in the shared drive, second folder down.",
  "Has anyone used the new car service for airport runs? Worth it?",
  "Thanks so much, that saved me an hour this morning!",
  "We moved the offsite to the 14th, venue confirmed, catering still open.",
  "Quick one: how do you all handle diary clashes across three time zones?",
  "I'd recommend booking the lounge early, it fills up during conference week.",
  "Following up on yesterday's thread about expense approvals.",
];
const emoji = ["👍", "❤️", "😂", "🎉", "🙏", "👀"];

// Lean: senders without their profile details and no link previews, so the whole cache just
// fits the budget.
let lean = false;
const leanMember = ({ id, name, profile_image_url, has_crest_pass }: (typeof members)[number]) => ({
  id,
  name,
  profile_image_url,
  has_crest_pass,
});

function chatMessage(groupId: number, id: number, at: number) {
  const sender = lean ? leanMember(pick(members)) : pick(members);
  const other = pick(members);
  const content = `${pick(phrases)} @[${other.id}:${other.name}] ${pick(phrases)}`;
  const iso = new Date(at).toISOString();
  return {
    id,
    chat_group_id: groupId,
    user_id: sender.id,
    user: sender,
    type: "text",
    content,
    media_url: null,
    thumbnail_url: null,
    duration_ms: null,
    waveform: null,
    width: null,
    height: null,
    transcript: null,
    reply_to:
      random() < 0.3
        ? {
            id: id - 1 - Math.floor(random() * 10),
            user: { id: other.id, name: other.name, has_crest_pass: other.has_crest_pass },
            type: "text",
            content: pick(phrases),
            media_url: null,
            thumbnail_url: null,
            duration_ms: null,
            is_deleted: false,
          }
        : null,
    reactions:
      random() < 0.4
        ? Array.from({ length: 1 + Math.floor(random() * 3) }, () => ({
            emoji: pick(emoji),
            count: 1 + Math.floor(random() * 4),
            user_ids: [pick(members).id, pick(members).id],
          }))
        : [],
    link_preview:
      random() < (lean ? 0 : 0.15)
        ? {
            url: "https://www.example.org/guides/corporate-travel-2025",
            title: "Corporate travel in 2025: what assistants need to know",
            description: "Policies, booking windows and the small print of business-class upgrades.",
            image_url: "https://www.example.org/images/travel-guide-cover.jpg",
            site_name: "Example Guides",
          }
        : null,
    edited_at: random() < 0.05 ? iso : null,
    is_deleted: false,
    created_at: iso,
    updated_at: iso,
    read_at: iso,
    is_read: true,
  };
}

function fillCache(client: QueryClient): void {
  const now = Date.now();
  client.setQueryData(["me"], {
    user: { id: 100, name: "Ana Lind", email, profile_complete: true, membership_crown: null },
    unread_count: 2,
  });
  const groups = Array.from({ length: 20 }, (_, g) => ({
    id: g + 1,
    name: `Group ${g + 1}`,
    description: "Assistants talking shop",
    locked: false,
    order: g,
    unread_count: g % 3,
    icon_url: `https://cdn.quillmere.example/groups/${g + 1}.png`,
    notification_level: "all",
    latest_message: chatMessage(g + 1, 10_000, now),
    created_at: "2024-01-01T00:00:00Z",
    updated_at: "2025-03-01T00:00:00Z",
  }));
  client.setQueryData(["groups", ""], {
    pages: [{ data: groups, current_page: 1, last_page: 1 }],
    pageParams: [1],
  });
  for (let g = 1; g <= 12; g++) {
    const messages = Array.from({ length: 150 }, (_, i) =>
      chatMessage(g, g * 1000 + i, now - (150 - i) * 60_000),
    );
    client.setQueryData(
      ["messages", g],
      { pages: [{ messages, hasMoreBefore: true, hasMoreAfter: false }], pageParams: [{}] },
      { updatedAt: now - g },
    );
  }
}

const storage = () => globalThis.localStorage;

async function measure(rounds: number, leanMessages: boolean) {
  lean = leanMessages;
  const source = new QueryClient();
  fillCache(source);
  const writer = createOfflineCache({
    queryClient: source,
    storage,
    owner: () => email,
    apiBase,
    appVersion: "0.5.1",
    trims,
  });
  // How large the copy would be uncut, for the report.
  await createOfflineCache({
    queryClient: source,
    storage,
    owner: () => email,
    apiBase,
    appVersion: "0.5.1",
    trims,
    budget: Number.MAX_SAFE_INTEGER,
  }).flush();
  const uncut = localStorage.getItem("qm.cache")?.length ?? 0;
  const write: number[] = [];
  const read: number[] = [];
  let outcome = "";
  for (let i = 0; i < rounds; i++) {
    localStorage.clear();
    const t0 = performance.now();
    await writer.flush();
    write.push(performance.now() - t0);

    const target = new QueryClient();
    const reader = createOfflineCache({
      queryClient: target,
      storage,
      owner: () => email,
      apiBase,
      appVersion: "0.5.1",
      trims,
    });
    const t1 = performance.now();
    outcome = (await reader.restore()).outcome;
    read.push(performance.now() - t1);
  }
  const stored = localStorage.getItem("qm.cache") ?? "";
  const client = JSON.parse(stored).client;
  const conversations = client.clientState.queries.filter(
    (q: { queryKey: unknown[] }) => q.queryKey[0] === "messages",
  );
  return {
    write,
    read,
    outcome,
    chars: stored.length,
    uncut,
    conversations: conversations.length,
    messages: conversations[0]?.state.data.pages[0].messages.length ?? 0,
  };
}

(globalThis as Record<string, unknown>).__snapshotBench = measure;
