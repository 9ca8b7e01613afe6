import { join } from 'node:path';
import { statSync } from 'node:fs';
import { setMeta } from '../db.ts';
import type { Service } from '../service.ts';
import { registerFile } from '../routes/uploads.ts';
import { addNotification } from '../notify.ts';
import { avatar, photo, videoClip, voiceNote, writeFile } from './media.ts';
import * as data from './data.ts';

/** A small deterministic random source (mulberry32). */
export function rng(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (min: number, max: number) => min + Math.floor(next() * (max - min + 1)),
    pick: <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!,
    chance: (p: number) => next() < p,
  };
}

export const DEMO_EMAIL = 'demo@quillmere.test';

/** Writes a generated file into storage and records it as shared seed media. */
function seedFile(svc: Service, path: string, bytes: Buffer): string {
  writeFile(join(svc.storageDir, path), bytes);
  registerFile(svc, path, null, bytes.length);
  return path;
}

function seedMade(svc: Service, path: string, make: (dest: string) => boolean): string | null {
  const dest = join(svc.storageDir, path);
  if (!make(dest)) return null;
  registerFile(svc, path, null, statSync(dest).size);
  return path;
}

export interface SeedSummary {
  members: number;
  groups: number;
  messages: number;
  posts: number;
  partners: number;
}

export async function seedDemo(svc: Service): Promise<SeedSummary> {
  const { db } = svc;
  const r = rng(20240611);
  const now = svc.clock.now();
  const ago = (minutes: number) => svc.clock.iso(now - Math.round(minutes * 60_000));

  // Media
  const avatars = data.MEMBERS.map((_, i) => seedFile(svc, `seed/avatars/member-${i + 1}.png`, avatar(128, i)));
  const photos = Array.from({ length: 12 }, (_, i) => seedFile(svc, `seed/photos/photo-${i + 1}.png`, photo(640, 480, i + 1)));
  const groupIcons = data.GROUPS.map((_, i) => seedFile(svc, `seed/groups/group-${i + 1}.png`, avatar(96, i + 3)));
  const logos = Array.from({ length: 12 }, (_, i) => seedFile(svc, `seed/logos/logo-${i + 1}.png`, photo(96, 96, i + 20)));
  const clip = seedMade(svc, 'seed/video/office-tour.mp4', videoClip);
  const poster = seedFile(svc, 'seed/video/office-tour-poster.png', photo(640, 360, 7));
  const voices = [4, 9, 17].map((sec, i) => seedMade(svc, `seed/voice/voice-${i + 1}.m4a`, (dest) => voiceNote(dest, sec, 220 + i * 60)));

  const summary = db.transaction(() => {
    // Members: the first one is the demo account.
    const insertUser = db.prepare(
      `INSERT INTO users (id, email, name, profile_image, job_title, company, location, bio, accept_terms_and_privacy,
         has_crest_pass, crown_years, is_partner, has_valid_subscription, created_at, updated_at)
       VALUES (@id, @email, @name, @profile_image, @job_title, @company, @location, @bio, 1, @crest, @years, @partner, @crest, @at, @at)`,
    );
    data.MEMBERS.forEach((m, i) => {
      const id = i + 1;
      const crest = i % 4 === 0 ? 1 : 0;
      insertUser.run({
        id,
        email: i === 0 ? DEMO_EMAIL : `${m.name.toLowerCase().replace(/[^a-z]+/g, '.')}@example.test`,
        name: m.name,
        profile_image: i % 7 === 6 ? null : avatars[i],
        job_title: m.job,
        company: m.company,
        location: m.location,
        bio: m.bio,
        crest,
        years: crest ? 1 + (i % 5) : null,
        partner: i % 13 === 5 ? 1 : 0,
        at: ago(60 * 24 * (400 - i * 7)),
      });
    });
    const memberCount = data.MEMBERS.length;

    // Chat groups and members
    const insertGroup = db.prepare('INSERT INTO chat_groups (id, name, description, locked, "order", icon_path, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)');
    const insertMember = db.prepare('INSERT INTO group_members (group_id, user_id, notification_level) VALUES (?, ?, ?)');
    data.GROUPS.forEach((g, i) => {
      const id = i + 1;
      insertGroup.run(id, g.name, g.description, g.locked ? 1 : 0, i + 1, i % 5 === 4 ? null : groupIcons[i], ago(60 * 24 * (300 - i * 10)), ago(60 * 24 * (300 - i * 10)));
      for (let u = 1; u <= memberCount; u++) {
        const inGroup = !g.locked || u % 3 !== 0 || u === 1;
        if (!inGroup) continue;
        const level = u === 1 ? (i === 7 ? 'mentions' : i === 10 ? 'none' : 'all') : r.pick(['all', 'all', 'all', 'mentions', 'none']);
        insertMember.run(id, u, level);
      }
    });

    // Messages
    const insertMessage = db.prepare(
      `INSERT INTO messages (group_id, user_id, type, content, media_path, thumbnail_path, duration_ms, waveform, width, height, transcript,
         reply_to_id, link_preview, edited_at, is_deleted, created_at, updated_at)
       VALUES (@group_id, @user_id, @type, @content, @media_path, @thumbnail_path, @duration_ms, @waveform, @width, @height, @transcript,
         @reply_to_id, @link_preview, @edited_at, @is_deleted, @created_at, @updated_at)`,
    );
    const insertReaction = db.prepare('INSERT OR IGNORE INTO reactions (message_id, user_id, emoji, created_at, seq) VALUES (?, ?, ?, ?, ?)');
    let reactionSeq = 0;
    let messageCount = 0;
    let videoPlaced = false;
    data.GROUPS.forEach((g, gi) => {
      const groupId = gi + 1;
      const members = (db.prepare('SELECT user_id FROM group_members WHERE group_id = ?').all(groupId) as { user_id: number }[]).map((m) => m.user_id);
      const count = gi === 0 ? 80 : r.int(25, 60);
      const ids: number[] = [];
      let minutes = count * 37 + gi * 11;
      for (let k = 0; k < count; k++) {
        minutes -= r.int(5, 70);
        const sender = k % 9 === 4 ? 1 : r.pick(members);
        const at = ago(Math.max(minutes, 1));
        const row: Record<string, unknown> = {
          group_id: groupId, user_id: sender, type: 'text', content: null, media_path: null, thumbnail_path: null, duration_ms: null,
          waveform: null, width: null, height: null, transcript: null, reply_to_id: null, link_preview: null, edited_at: null, is_deleted: 0,
          created_at: at, updated_at: at,
        };
        const roll = r.next();
        if (roll < 0.08) {
          row.type = 'image';
          row.media_path = r.pick(photos);
          row.width = 640;
          row.height = 480;
          row.content = r.chance(0.5) ? r.pick(data.CAPTIONS) : null;
        } else if (roll < 0.12 && voices.some(Boolean)) {
          const v = r.int(0, 2);
          const path = voices[v];
          if (path) {
            row.type = 'audio';
            row.media_path = path;
            row.duration_ms = [4, 9, 17][v]! * 1000;
            row.waveform = JSON.stringify(Array.from({ length: 48 }, () => r.int(5, 100)));
            if (r.chance(0.5)) row.transcript = r.pick(data.LINES);
          } else row.content = r.pick(data.LINES);
        } else if (!videoPlaced && clip && gi === 1 && k === Math.floor(count / 2)) {
          videoPlaced = true;
          row.type = 'video';
          row.media_path = clip;
          row.thumbnail_path = poster;
          row.duration_ms = 4000;
          row.width = 640;
          row.height = 360;
          row.content = 'Quick tour of the new office 🎥';
        } else {
          let text = r.pick(data.LINES);
          if (r.chance(0.12)) {
            const target = r.pick(members.filter((m) => m !== sender));
            if (target) text = `@[${target}:${data.MEMBERS[target - 1]!.name}] ${text}`;
          }
          if (r.chance(0.05)) {
            text += ' https://example.test/guides/travel-policy';
            row.link_preview = JSON.stringify({ url: 'https://example.test/guides/travel-policy', title: 'Travel policy template', description: 'A one-page policy that assistants can adapt.', image_url: null, site_name: 'Example Guides' });
          }
          row.content = text;
        }
        if (ids.length > 3 && r.chance(0.12)) row.reply_to_id = ids[ids.length - r.int(1, 3)];
        if (row.type === 'text' && r.chance(0.06)) row.edited_at = ago(Math.max(minutes - 2, 0.5));
        if (r.chance(0.03)) {
          Object.assign(row, { is_deleted: 1, content: null, media_path: null, thumbnail_path: null, waveform: null, transcript: null, link_preview: null });
        }
        const id = Number(insertMessage.run(row).lastInsertRowid);
        ids.push(id);
        messageCount++;
        if (!row.is_deleted && r.chance(0.25)) {
          const n = r.int(1, 5);
          for (let j = 0; j < n; j++) insertReaction.run(id, r.pick(members), r.pick(data.EMOJI), at, ++reactionSeq);
        }
        if (typeof row.content === 'string' && row.content.includes(`@[1:`) && sender !== 1) {
          addNotification(svc, 1, 2, { message_id: id, sender_id: sender, sender_name: data.MEMBERS[sender - 1]!.name, chat_group_id: groupId, chat_group_name: g.name }, null, `seed-chat-${id}`, at);
        }
      }
      // Everyone has read most of the conversation; the demo member has a few unread in some groups.
      const lastId = ids[ids.length - 1] ?? 0;
      const unreadTail = gi % 3 === 0 ? Math.min(5 + gi, ids.length) : 0;
      db.prepare('UPDATE group_members SET last_read_id = ?, last_read_at = ? WHERE group_id = ?').run(lastId, ago(5), groupId);
      if (unreadTail > 0) db.prepare('UPDATE group_members SET last_read_id = ? WHERE group_id = ? AND user_id = 1').run(ids[ids.length - 1 - unreadTail] ?? 0, groupId);
      db.prepare('UPDATE chat_groups SET updated_at = ? WHERE id = ?').run(ago(Math.max(minutes, 1)), groupId);
    });

    // Community
    data.CATEGORIES.forEach((name, i) => db.prepare('INSERT INTO categories (id, name) VALUES (?, ?)').run(i + 1, name));
    const insertPost = db.prepare('INSERT INTO posts (user_id, content, post_category_id, created_at, updated_at, edited_at) VALUES (?, ?, ?, ?, ?, ?)');
    const insertImage = db.prepare('INSERT INTO post_images (post_id, path, "order") VALUES (?, ?, ?)');
    const insertComment = db.prepare('INSERT INTO comments (post_id, parent_id, user_id, content, created_at, updated_at, edited_at) VALUES (?, ?, ?, ?, ?, ?, ?)');
    let postMinutes = 60 * 24 * 45;
    let saveSeq = 0;
    for (let p = 0; p < 80; p++) {
      postMinutes -= r.int(60, 1000);
      const author = p % 10 === 3 ? 1 : r.int(2, memberCount);
      const at = ago(Math.max(postMinutes, 2));
      let content: string = r.pick(data.POSTS);
      if (r.chance(0.15)) {
        const m = r.int(1, memberCount);
        if (m !== author) content = `${content} cc @[${m}:${data.MEMBERS[m - 1]!.name}]`;
      }
      const edited = r.chance(0.08) ? ago(Math.max(postMinutes - 30, 1)) : null;
      const postId = Number(insertPost.run(author, content, r.chance(0.8) ? r.int(1, data.CATEGORIES.length) : null, at, at, edited).lastInsertRowid);
      if (r.chance(0.3)) {
        const n = r.int(1, 4);
        for (let k = 0; k < n; k++) insertImage.run(postId, photos[(p + k) % photos.length], k);
      }
      if (content.includes('@[1:') && author !== 1) {
        addNotification(svc, 1, 8, { post_id: postId, author_id: author, author_name: data.MEMBERS[author - 1]!.name }, null, `seed-post-${postId}`, at);
      }
      const likers = r.int(0, 14);
      for (let k = 0; k < likers; k++) db.prepare('INSERT OR IGNORE INTO post_likes (post_id, user_id, created_at) VALUES (?, ?, ?)').run(postId, r.int(1, memberCount), at);
      if (r.chance(0.1)) db.prepare('INSERT INTO post_saves (post_id, user_id, saved_at, seq) VALUES (?, 1, ?, ?)').run(postId, at, ++saveSeq);
      const comments = r.int(0, 6);
      let cMinutes = postMinutes;
      for (let k = 0; k < comments; k++) {
        cMinutes -= r.int(5, 120);
        const who = r.int(1, memberCount);
        const cAt = ago(Math.max(cMinutes, 1));
        const text = r.pick(data.COMMENTS);
        const commentId = Number(insertComment.run(postId, null, who, text, cAt, cAt, null).lastInsertRowid);
        if (author === 1 && who !== 1) {
          addNotification(svc, 1, 1, { post_id: postId, comment_id: commentId, parent_id: null, comment_text: text, commenter_id: who, commenter_name: data.MEMBERS[who - 1]!.name }, null, `seed-comment-${commentId}`, cAt);
        }
        const replies = r.chance(0.4) ? r.int(1, 3) : 0;
        for (let j = 0; j < replies; j++) {
          cMinutes -= r.int(2, 60);
          const rWho = r.int(1, memberCount);
          const rAt = ago(Math.max(cMinutes, 0.5));
          const rText = r.pick(data.REPLIES);
          const replyId = Number(insertComment.run(postId, commentId, rWho, rText, rAt, rAt, null).lastInsertRowid);
          if (who === 1 && rWho !== 1) {
            addNotification(svc, 1, 10, { post_id: postId, comment_id: replyId, parent_id: commentId, comment_text: rText, replier_id: rWho, replier_name: data.MEMBERS[rWho - 1]!.name }, null, `seed-reply-${replyId}`, rAt);
          }
        }
      }
    }

    // Event notices and the daily digest
    data.EXPERIENCES.slice(0, 3).forEach((e, i) => {
      addNotification(svc, 1, 3, { event_id: i + 1, event_name: e.title, event_type: e.is_virtual ? 'online' : 'in_person', url: e.url }, null, `seed-event-${i + 1}`, ago(60 * (30 + i * 50)));
    });
    addNotification(svc, 1, 4, { event_id: 1, event_name: data.EXPERIENCES[0]!.title, reminder_minutes: 30, url: data.EXPERIENCES[0]!.url }, null, 'seed-reminder-1', ago(20));
    addNotification(svc, 1, 6, {}, null, 'seed-digest-1', ago(60 * 9));
    // Older entries are read.
    db.prepare("UPDATE notifications SET read_at = created_at WHERE user_id = 1 AND created_at < ?").run(ago(60 * 24 * 3));

    // Experiences, perks, partners, FAQs
    data.EXPERIENCES.forEach((e, i) => {
      db.prepare('INSERT INTO experiences (id, position, record) VALUES (?, ?, ?)').run(i + 1, i, JSON.stringify({ ...e, image_url: i % 4 === 3 ? null : photos[(i + 3) % photos.length] }));
    });
    data.PERKS.forEach((t, i) => db.prepare("INSERT INTO perks (kind, position, text) VALUES ('perk', ?, ?)").run(i, t));
    data.LIMITS.forEach((t, i) => db.prepare("INSERT INTO perks (kind, position, text) VALUES ('limit', ?, ?)").run(i, t));
    const partners = data.partners(r);
    partners.forEach((p, i) => {
      db.prepare(
        `INSERT INTO partners (id, company_name, location, website_link, logo_path, description, loyal_royal_reward, contact_email, locked, uploads, created_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)`,
      ).run(i + 1, p.company_name, p.location, p.website_link, i % 6 === 5 ? null : logos[i % logos.length], p.description, p.reward, p.contact_email,
        JSON.stringify(i % 5 === 0 ? [photos[i % photos.length], photos[(i + 1) % photos.length]] : []), ago(60 * 24 * (200 - i)));
    });
    data.FAQS.forEach((f, i) => db.prepare('INSERT INTO faqs (id, "order", question, answer) VALUES (?, ?, ?, ?)').run(i + 1, i + 1, f.question, f.answer));

    setMeta(db, 'seed', 'demo');
    return { members: memberCount, groups: data.GROUPS.length, messages: messageCount, posts: 80, partners: partners.length };
  })();
  return summary;
}
