// Chat under load while the socket keeps dropping: another member posts 50 messages a second over
// five groups for 30 s, every socket is dropped every 5 s, and once things settle each cached
// conversation and each unread count must match the service exactly.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { demoEmail, devGet, devPost, eventually, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";

const GROUPS = 5;
const PER_SECOND = 50;
const LOAD_MS = 30_000;
const DROP_EVERY_MS = 5_000;
const MAX_IN_FLIGHT = 25;

interface Hooks {
  __quillmereTest: {
    queries: {
      isFetching(): number;
      getQueryCache(): {
        subscribe(
          listener: (e: {
            type: string;
            action?: { type: string; manual?: boolean };
            query: { queryKey: unknown[]; state: { data: unknown } };
          }) => void,
        ): () => void;
      };
    };
    realtime: {
      state(): string | null;
      onGroupEvent(handler: (e: { name: string; groupId: number; payload: unknown }) => void): () => void;
    };
    chat: {
      unreadOf(groupId: number): number | null;
      watchConversation(groupId: number): void;
      unwatchConversations(): void;
      conversationIds(groupId: number): number[];
    };
  };
  __received: Record<number, number>;
  __listFetches: { at: number; groups: Record<number, [number | null, number]> }[];
}

let run: WebRun;
let memberId: number;

before(async () => {
  run = await startWeb();
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
  await run.page.waitForFunction(() => (globalThis as unknown as Hooks).__quillmereTest.realtime.state() === "connected");
  memberId = (run.dev.service.db.prepare("SELECT id FROM users WHERE email = ?").get(demoEmail) as { id: number }).id;
});
after(async () => {
  await run?.close();
});

/** A member who shares at least `count` groups with the demo member, and those groups. */
function senderAndGroups(count: number): { sender: number; groups: number[] } {
  const rows = run.dev.service.db
    .prepare(
      `SELECT o.user_id AS sender, gm.group_id AS gid FROM group_members gm
       JOIN group_members o ON o.group_id = gm.group_id AND o.user_id <> gm.user_id
       WHERE gm.user_id = ? AND o.user_id NOT IN (SELECT blocked_user_id FROM blocks WHERE user_id = ?)
       ORDER BY o.user_id, gm.group_id`,
    )
    .all(memberId, memberId) as { sender: number; gid: number }[];
  const bySender = new Map<number, number[]>();
  for (const r of rows) bySender.set(r.sender, [...(bySender.get(r.sender) ?? []), r.gid]);
  for (const [sender, groups] of bySender) if (groups.length >= count) return { sender, groups: groups.slice(0, count) };
  throw new Error(`no member shares ${count} groups with ${demoEmail}`);
}

/** The service's ids of a group from `from` on, as the member may see them. */
function serviceIds(groupId: number, from: number): number[] {
  const rows = run.dev.service.db
    .prepare(
      `SELECT id FROM messages WHERE group_id = ? AND id >= ?
         AND (user_id IS NULL OR user_id NOT IN (SELECT blocked_user_id FROM blocks WHERE user_id = ?))
       ORDER BY id`,
    )
    .all(groupId, from, memberId) as { id: number }[];
  return rows.map((r) => r.id);
}

const inPage = <T>(fn: (hooks: Hooks["__quillmereTest"], arg: number) => T, arg = 0) =>
  run.page.evaluate(
    ([body, a]) => new Function("h", "a", `return (${body})(h, a)`)((globalThis as unknown as Hooks).__quillmereTest, a),
    [fn.toString(), arg] as const,
  ) as Promise<T>;

/** Waits until the socket is connected and nothing has fetched for a while. */
async function settle(quietMs = 1_500, timeout = 30_000): Promise<void> {
  const deadline = Date.now() + timeout;
  let quietSince = Date.now();
  for (;;) {
    const [state, fetching] = await Promise.all([
      inPage((h) => h.realtime.state()),
      inPage((h) => h.queries.isFetching()),
    ]);
    if (state !== "connected" || fetching > 0) quietSince = Date.now();
    else if (Date.now() - quietSince >= quietMs) return;
    if (Date.now() > deadline) throw new Error(`never settled: socket ${state}, ${fetching} fetching`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

interface Posted {
  id: number;
  group: number;
  /** When the service answered, on this machine's clock. */
  at: number;
}

/** What went wrong in one conversation, with enough detail to tell why. */
function differences(cached: number[], service: number[]) {
  const counts = new Map<number, number>();
  for (const id of cached) counts.set(id, (counts.get(id) ?? 0) + 1);
  const held = new Set(cached);
  return {
    lost: service.filter((id) => !held.has(id)),
    twice: [...counts].filter(([, n]) => n > 1).map(([id]) => id),
    unknown: cached.filter((id) => !service.includes(id)),
    outOfOrder: cached.filter((id, i) => i > 0 && id < cached[i - 1]),
  };
}

describe("chat under load with a dropping socket", () => {
  it("ends with every held conversation and every unread count as the service has them", async (t) => {
    const { page, dev } = run;
    const { sender, groups } = senderAndGroups(GROUPS);

    for (const g of groups) await inPage((h, id) => h.chat.watchConversation(id), g);
    for (const g of groups) {
      await page.waitForFunction((id) => (globalThis as unknown as Hooks).__quillmereTest.chat.conversationIds(id).length > 0, g);
    }
    await page.waitForFunction((ids) => ids.every((id) => (globalThis as unknown as Hooks).__quillmereTest.chat.unreadOf(id) !== null), groups);
    await settle(500);

    // When each created message reached the page, for telling a missed event from an overwritten one.
    await page.evaluate(() => {
      const w = globalThis as unknown as Hooks;
      w.__received = {};
      w.__quillmereTest.realtime.onGroupEvent((e) => {
        const id = (e.payload as { message?: { id?: unknown } } | null)?.message?.id;
        if (e.name === "message-created" && typeof id === "number") w.__received[id] = Date.now();
      });
      // Each group list the service sent: per group, its newest message id and unread count.
      w.__listFetches = [];
      w.__quillmereTest.queries.getQueryCache().subscribe((e) => {
        const [kind, search] = e.query.queryKey;
        if (kind !== "groups" || search !== "" || e.type !== "updated") return;
        if (e.action?.type !== "success" || e.action.manual) return;
        const data = e.query.state.data as {
          pages: { data: { id: number; unread_count: number; latest_message: { id: number } | null }[] }[];
        };
        const groups: Record<number, [number | null, number]> = {};
        for (const g of data.pages.flatMap((p) => p.data)) groups[g.id] = [g.latest_message?.id ?? null, g.unread_count];
        w.__listFetches.push({ at: Date.now(), groups });
      });
    });
    const fetches: { group: number; start: number; end: number }[] = [];
    const started = new Map<unknown, number>();
    page.on("request", (r) => started.set(r, Date.now()));
    page.on("requestfinished", (r) => {
      const m = /\/api\/chat-groups\/(\d+)\/messages$/.exec(new URL(r.url()).pathname);
      if (m && r.method() === "GET") fetches.push({ group: Number(m[1]), start: started.get(r) ?? 0, end: Date.now() });
    });

    const posted: Posted[] = [];
    const failures: string[] = [];
    const drops: number[] = [];
    const inFlight = new Set<Promise<void>>();
    const start = Date.now();
    let sent = 0;
    let nextDrop = start + DROP_EVERY_MS;
    while (Date.now() - start < LOAD_MS) {
      const due = Math.min(Math.floor(((Date.now() - start) * PER_SECOND) / 1000), (LOAD_MS * PER_SECOND) / 1000);
      while (sent < due && inFlight.size < MAX_IN_FLIGHT) {
        const group = groups[sent % groups.length];
        const n = sent++;
        const p = devPost(dev, `dev/test/as/${sender}/api/chat-groups/${group}/messages`, { type: "text", content: `load ${n}` })
          .then((m) => void posted.push({ id: (m as { id: number }).id, group, at: Date.now() }))
          .catch((e: Error) => void failures.push(e.message))
          .finally(() => inFlight.delete(p));
        inFlight.add(p);
      }
      if (Date.now() >= nextDrop) {
        drops.push(Date.now());
        nextDrop += DROP_EVERY_MS;
        await devPost(dev, "dev/test/sockets/drop");
      }
      await new Promise((r) => setTimeout(r, 5));
    }
    await Promise.all(inFlight);
    const postedFor = Date.now() - start;
    assert.deepEqual(failures, [], "every post was accepted");
    t.diagnostic(`${posted.length} messages in ${postedFor} ms, ${drops.length} socket drops`);
    assert.ok(posted.length >= (LOAD_MS * PER_SECOND * 0.9) / 1000, `only ${posted.length} messages posted`);

    await settle();
    const received = await page.evaluate(() => (globalThis as unknown as Hooks).__received);
    const listFetches = await page.evaluate(() => (globalThis as unknown as Hooks).__listFetches);
    const exposed = posted.filter((p) => fetches.some((f) => f.group === p.group && f.start <= p.at && p.at <= f.end));
    t.diagnostic(
      `${fetches.length} conversation fetches; ${exposed.length} messages were posted while their group was being fetched; ` +
        `${posted.filter((p) => !(p.id in received)).length} never reached the page as an event`,
    );

    const report: string[] = [];
    const at = (ms: number) => `${((ms - start) / 1000).toFixed(2)}s`;
    for (const g of groups) {
      const cached = await inPage((h, id) => h.chat.conversationIds(id), g);
      assert.ok(cached.length > 0, `group ${g} is still cached`);
      const service = serviceIds(g, Math.min(...cached));
      const d = differences(cached, service);
      if (d.lost.length + d.twice.length + d.unknown.length + d.outOfOrder.length === 0) continue;
      report.push(`group ${g}: ${cached.length} cached, ${service.length} at the service from ${Math.min(...cached)}`);
      report.push(`  lost ${JSON.stringify(d.lost)}; twice ${JSON.stringify(d.twice)}; unknown ${JSON.stringify(d.unknown)}; out of order ${JSON.stringify(d.outOfOrder)}`);
      for (const id of d.lost.slice(0, 10)) {
        const post = posted.find((p) => p.id === id);
        const event = received[id];
        const overlapping = fetches
          .filter((f) => f.group === g && post && f.start <= post.at + 1_000 && f.end >= post.at - 1_000)
          .map((f) => `${at(f.start)}–${at(f.end)}`);
        report.push(
          `  ${id}: posted ${post ? at(post.at) : "?"}, event ${event ? at(event) : "never received"}; fetches of the group nearby ${overlapping.join(", ") || "none"}`,
        );
      }
    }

    const listed = (await devGet(dev, `dev/test/as/${memberId}/api/chat-groups?per_page=100&version=2`)) as {
      data: { id: number; unread_count: number }[];
    };
    for (const group of listed.data) {
      const cached = await inPage((h, id) => h.chat.unreadOf(id), group.id);
      if (cached === group.unread_count) continue;
      report.push(`group ${group.id}: unread ${cached} cached, ${group.unread_count} at the service`);
      // The last list the service sent, and the events of this group around it.
      const last = listFetches.at(-1);
      const snapshot = last?.groups[group.id];
      if (!last || !snapshot) continue;
      const [newest, unread] = snapshot;
      const around = posted
        .filter((p) => p.group === group.id && received[p.id] !== undefined && Math.abs(received[p.id] - last.at) < 1_000)
        .map((p) => `${p.id}${newest !== null && p.id > newest ? "(after the list)" : ""} event ${at(received[p.id])}`);
      report.push(
        `  last list stored ${at(last.at)}: newest ${newest}, unread ${unread}; events nearby: ${around.join(", ")}`,
      );
    }
    if (report.length) t.diagnostic(`drops at ${drops.map(at).join(", ")}\n${report.join("\n")}`);
    assert.deepEqual(report, []);

    await inPage((h) => h.chat.unwatchConversations());
    await eventually(() => dev.service.realtime.connectionCount(), (n) => n === 1);
  });
});
