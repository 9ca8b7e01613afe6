// A long conversation written straight into the devservice's database, for the tests and
// benchmarks that scroll through thousands of messages.
import type { RunningDevService } from "../devservice/src/index.ts";

export interface LongGroup {
  name: string;
  size: number;
  /** How many other members write in it. */
  others: number;
  text: (i: number) => string;
  /** Whether message `i` is the member's own. */
  mine: (i: number) => boolean;
}

/** A group of `email`'s member holding `size` text messages a minute apart, all read; its id. */
export function addLongGroup(dev: RunningDevService, email: string, spec: LongGroup): number {
  const { db } = dev.service;
  const me = (db.prepare("SELECT id FROM users WHERE email = ?").get(email) as { id: number }).id;
  const others = (
    db.prepare("SELECT id FROM users WHERE id != ? LIMIT ?").all(me, spec.others) as { id: number }[]
  ).map((u) => u.id);
  const start = Date.now() - spec.size * 60_000;
  let group = 0;
  db.transaction(() => {
    const now = new Date().toISOString();
    group = Number(
      db
        .prepare("INSERT INTO chat_groups (name, description, created_at, updated_at) VALUES (?, ?, ?, ?)")
        .run(spec.name, "A long conversation", now, now).lastInsertRowid,
    );
    const member = db.prepare("INSERT INTO group_members (group_id, user_id) VALUES (?, ?)");
    for (const u of [me, ...others]) member.run(group, u);
    const insert = db.prepare(
      "INSERT INTO messages (group_id, user_id, type, content, created_at, updated_at) VALUES (?, ?, 'text', ?, ?, ?)",
    );
    for (let i = 0; i < spec.size; i++) {
      const at = new Date(start + i * 60_000).toISOString();
      insert.run(group, spec.mine(i) ? me : others[i % others.length], spec.text(i), at, at);
    }
    db.prepare(
      "UPDATE group_members SET last_read_id = (SELECT MAX(id) FROM messages WHERE group_id = ?) WHERE group_id = ?",
    ).run(group, group);
  })();
  return group;
}
