import { setMeta } from '../db.ts';
import type { Service } from '../service.ts';
import { rng } from './demo.ts';
import * as data from './data.ts';

/** A large community for benchmarks: 200 groups, 200,000 messages, 5,000 posts. */
export async function seedScale(svc: Service, sizes = { members: 400, groups: 200, messages: 200_000, posts: 5_000 }): Promise<void> {
  const { db } = svc;
  const r = rng(77);
  const now = svc.clock.now();
  const iso = (msAgo: number) => svc.clock.iso(now - msAgo);
  db.transaction(() => {
    const insertUser = db.prepare('INSERT INTO users (id, email, name, job_title, company, location, accept_terms_and_privacy, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)');
    for (let i = 1; i <= sizes.members; i++) {
      const m = data.MEMBERS[(i - 1) % data.MEMBERS.length]!;
      insertUser.run(i, i === 1 ? 'demo@quillmere.test' : `member${i}@example.test`, i <= data.MEMBERS.length ? m.name : `${m.name} ${i}`, m.job, m.company, m.location, iso(1e10), iso(1e10));
    }
    const insertGroup = db.prepare('INSERT INTO chat_groups (id, name, description, locked, "order", created_at, updated_at) VALUES (?, ?, ?, 0, ?, ?, ?)');
    const insertMember = db.prepare('INSERT INTO group_members (group_id, user_id) VALUES (?, ?)');
    for (let g = 1; g <= sizes.groups; g++) {
      insertGroup.run(g, `Group ${g}`, `Benchmark group ${g}`, g, iso(1e10), iso(1e10));
      for (let u = 1; u <= sizes.members; u++) if (u === 1 || (u + g) % 4 === 0) insertMember.run(g, u);
    }
    const insertMessage = db.prepare("INSERT INTO messages (group_id, user_id, type, content, created_at, updated_at) VALUES (?, ?, 'text', ?, ?, ?)");
    const span = 90 * 24 * 3600_000;
    for (let i = 0; i < sizes.messages; i++) {
      const at = iso(span - (i / sizes.messages) * span);
      insertMessage.run((i % sizes.groups) + 1, r.int(1, sizes.members), r.pick(data.LINES), at, at);
    }
    db.prepare('UPDATE group_members SET last_read_id = (SELECT COALESCE(MAX(id), 0) FROM messages WHERE group_id = group_members.group_id)').run();
    data.CATEGORIES.forEach((name, i) => db.prepare('INSERT INTO categories (id, name) VALUES (?, ?)').run(i + 1, name));
    const insertPost = db.prepare('INSERT INTO posts (user_id, content, post_category_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)');
    for (let p = 0; p < sizes.posts; p++) {
      const at = iso(span - (p / sizes.posts) * span);
      insertPost.run(r.int(1, sizes.members), r.pick(data.POSTS), r.int(1, data.CATEGORIES.length), at, at);
    }
    setMeta(db, 'seed', 'scale');
  })();
}
