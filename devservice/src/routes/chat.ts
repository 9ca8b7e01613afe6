import type { Context, Hono } from 'hono';
import { HttpError, notFound, ok, pageEnvelope, forbidden } from '../http/envelope.ts';
import { BODY_LIMITS, bodyFields, idParam, paging, queryFields, type Fields } from '../http/input.ts';
import { blockedIds, requireUser } from '../http/auth.ts';
import { likePattern } from '../db.ts';
import { mediaUrl, type Service } from '../service.ts';
import { loadMembers, memberSummary, mentionableJson, mentionedIds, type UserRow } from '../records.ts';
import { addNotification } from '../notify.ts';
import { isStoredFile } from './uploads.ts';

export const groupChannel = (groupId: number) => `App.Models.Group.${groupId}`;
export const LEVELS = ['all', 'mentions', 'none'] as const;
const MAX_TEXT = 5000;

export interface MessageRow {
  id: number;
  group_id: number;
  user_id: number | null;
  type: string;
  content: string | null;
  media_path: string | null;
  thumbnail_path: string | null;
  duration_ms: number | null;
  waveform: string | null;
  width: number | null;
  height: number | null;
  transcript: string | null;
  reply_to_id: number | null;
  link_preview: string | null;
  edited_at: string | null;
  is_deleted: number;
  created_at: string;
  updated_at: string;
}

interface GroupRow {
  id: number;
  name: string;
  description: string | null;
  locked: number;
  order: number | null;
  icon_path: string | null;
  created_at: string;
  updated_at: string;
}

interface Membership {
  notification_level: string;
  last_read_id: number;
  last_read_at: string | null;
}

type Reaction = { emoji: string; count: number; user_ids: number[] };

/** Reactions of many messages, each list sorted by count (ties by first reaction). */
export function reactionsFor(svc: Service, ids: number[]): Map<number, Reaction[]> {
  const out = new Map<number, Reaction[]>();
  if (ids.length === 0) return out;
  const rows = svc.db
    .prepare(`SELECT message_id, user_id, emoji FROM reactions WHERE message_id IN (${ids.map(() => '?').join(',')}) ORDER BY seq`)
    .all(...ids) as { message_id: number; user_id: number; emoji: string }[];
  const byMessage = new Map<number, Map<string, Reaction>>();
  for (const r of rows) {
    let m = byMessage.get(r.message_id);
    if (!m) byMessage.set(r.message_id, (m = new Map()));
    let reaction = m.get(r.emoji);
    if (!reaction) m.set(r.emoji, (reaction = { emoji: r.emoji, count: 0, user_ids: [] }));
    reaction.count++;
    reaction.user_ids.push(r.user_id);
  }
  for (const [id, m] of byMessage) out.set(id, [...m.values()].sort((a, b) => b.count - a.count));
  return out;
}

interface ReadContext {
  userId: number;
  lastReadId: number;
  lastReadAt: string | null;
  reads: Map<number, string>;
}

/** Turns stored messages into their JSON form, loading senders, replies and reactions in bulk. */
export function messagesJson(svc: Service, rows: MessageRow[], reader?: ReadContext) {
  const replyIds = rows.map((r) => r.reply_to_id).filter((id): id is number => id !== null);
  const replies = new Map<number, MessageRow>();
  if (replyIds.length) {
    const list = svc.db.prepare(`SELECT * FROM messages WHERE id IN (${replyIds.map(() => '?').join(',')})`).all(...replyIds) as MessageRow[];
    for (const r of list) replies.set(r.id, r);
  }
  const members = loadMembers(svc, [...rows.map((r) => r.user_id), ...[...replies.values()].map((r) => r.user_id)]);
  const reactions = reactionsFor(svc, rows.map((r) => r.id));
  return rows.map((r) => {
    const deleted = !!r.is_deleted;
    const sender = r.user_id !== null ? members.get(r.user_id) : undefined;
    const reply = r.reply_to_id !== null ? replies.get(r.reply_to_id) : undefined;
    const replyUser = reply?.user_id != null ? members.get(reply.user_id) : undefined;
    let readAt: string | null = null;
    let isRead: boolean | null = null;
    if (reader) {
      if (r.user_id === reader.userId) {
        isRead = true;
      } else if (r.id <= reader.lastReadId) {
        isRead = true;
        readAt = reader.lastReadAt;
      } else {
        readAt = reader.reads.get(r.id) ?? null;
        isRead = readAt !== null;
      }
    }
    return {
      id: r.id,
      chat_group_id: r.group_id,
      user_id: r.user_id,
      user: sender ? memberSummary(svc, sender) : null,
      type: r.type,
      content: deleted ? null : r.content,
      media_url: deleted ? null : mediaUrl(svc, r.media_path),
      thumbnail_url: deleted ? null : mediaUrl(svc, r.thumbnail_path),
      duration_ms: deleted ? null : r.duration_ms,
      waveform: deleted || !r.waveform ? null : (JSON.parse(r.waveform) as number[]),
      width: deleted ? null : r.width,
      height: deleted ? null : r.height,
      transcript: deleted ? null : r.transcript,
      reply_to: reply
        ? {
            id: reply.id,
            user: replyUser ? { id: replyUser.id, name: replyUser.name, has_crest_pass: !!replyUser.has_crest_pass } : null,
            type: reply.type,
            content: reply.is_deleted ? null : reply.content,
            media_url: reply.is_deleted ? null : mediaUrl(svc, reply.media_path),
            thumbnail_url: reply.is_deleted ? null : mediaUrl(svc, reply.thumbnail_path),
            duration_ms: reply.is_deleted ? null : reply.duration_ms,
            is_deleted: !!reply.is_deleted,
          }
        : null,
      reactions: deleted ? [] : (reactions.get(r.id) ?? []),
      link_preview: deleted || !r.link_preview ? null : JSON.parse(r.link_preview),
      edited_at: r.edited_at,
      is_deleted: deleted,
      created_at: r.created_at,
      updated_at: r.updated_at,
      read_at: readAt,
      is_read: isRead,
    };
  });
}

function membership(svc: Service, groupId: number, userId: number): Membership {
  const group = svc.db.prepare('SELECT id FROM chat_groups WHERE id = ?').get(groupId);
  if (!group) throw notFound('Chat group');
  const m = svc.db
    .prepare('SELECT notification_level, last_read_id, last_read_at FROM group_members WHERE group_id = ? AND user_id = ?')
    .get(groupId, userId) as Membership | undefined;
  if (!m) throw forbidden('You are not a member of this group.');
  return m;
}

/** SQL condition (and values) leaving out senders the member has blocked. */
function visibleTo(svc: Service, userId: number, alias = 'm'): { sql: string; args: number[] } {
  const blocked = blockedIds(svc, userId);
  if (blocked.length === 0) return { sql: '1', args: [] };
  return { sql: `(${alias}.user_id IS NULL OR ${alias}.user_id NOT IN (${blocked.map(() => '?').join(',')}))`, args: blocked };
}

export function unreadCount(svc: Service, groupId: number, userId: number, lastReadId: number): number {
  const vis = visibleTo(svc, userId);
  const row = svc.db
    .prepare(
      `SELECT COUNT(*) AS n FROM messages m
       WHERE m.group_id = ? AND m.id > ? AND m.is_deleted = 0 AND (m.user_id IS NULL OR m.user_id != ?) AND ${vis.sql}
         AND NOT EXISTS (SELECT 1 FROM message_reads r WHERE r.message_id = m.id AND r.user_id = ?)`,
    )
    .get(groupId, lastReadId, userId, ...vis.args, userId) as { n: number };
  return row.n;
}

function groupJson(svc: Service, g: GroupRow, userId: number, m: Membership) {
  const vis = visibleTo(svc, userId);
  const latest = svc.db
    .prepare(`SELECT * FROM messages m WHERE m.group_id = ? AND ${vis.sql} ORDER BY m.id DESC LIMIT 1`)
    .get(g.id, ...vis.args) as MessageRow | undefined;
  return {
    id: g.id,
    name: g.name,
    description: g.description,
    locked: !!g.locked,
    order: g.order,
    unread_count: unreadCount(svc, g.id, userId, m.last_read_id),
    icon_url: mediaUrl(svc, g.icon_path),
    notification_level: m.notification_level,
    latest_message: latest ? messagesJson(svc, [latest])[0] : null,
    created_at: g.created_at,
    updated_at: g.updated_at,
  };
}

function getGroupJson(svc: Service, groupId: number, userId: number) {
  const m = membership(svc, groupId, userId);
  const g = svc.db.prepare('SELECT * FROM chat_groups WHERE id = ?').get(groupId) as GroupRow;
  return groupJson(svc, g, userId, m);
}

function messageInGroup(svc: Service, groupId: number, messageId: number): MessageRow {
  const row = svc.db.prepare('SELECT * FROM messages WHERE id = ? AND group_id = ?').get(messageId, groupId) as MessageRow | undefined;
  if (!row) throw notFound('Message');
  return row;
}

const socketIdOf = (c: Context) => c.req.header('x-socket-id') ?? null;

function readMedia(svc: Service, f: Fields, type: string, userId: number) {
  const media = f.obj('media', { required: true });
  if (!media) return null;
  const kind = type as 'image' | 'video' | 'audio';
  const url = media.str('url', { required: true, max: 512 });
  if (url !== undefined && !isStoredFile(svc, url, kind, userId)) media.fail('url', `The media url must name an uploaded ${type === 'audio' ? 'voice note' : type}.`);
  const out: Record<string, unknown> = { media_path: url };
  if (type === 'image' || type === 'video') {
    out.width = media.int('width', { min: 1, max: 20000 }) ?? null;
    out.height = media.int('height', { min: 1, max: 20000 }) ?? null;
  }
  if (type === 'video' || type === 'audio') {
    out.duration_ms = media.int('duration_ms', { min: 0, max: 4 * 3600_000 }) ?? null;
  }
  if (type === 'video') {
    const thumb = media.str('thumbnail', { max: 512 });
    if (thumb && !isStoredFile(svc, thumb, 'image', userId)) media.fail('thumbnail', 'The media thumbnail must name an uploaded picture.');
    out.thumbnail_path = thumb ?? null;
  }
  if (type === 'audio' && media.has('waveform')) {
    // Levels of silence are 0.
    const wave = media.intList('waveform', { max: 64, min: 0 });
    if (wave?.some((n) => n > 100)) media.fail('waveform', 'The media waveform values must be between 0 and 100.');
    out.waveform = wave ? JSON.stringify(wave) : null;
  }
  return out;
}

export function registerChat(app: Hono, svc: Service): void {
  const broadcastMessage = (event: 'message-created' | 'message-updated', row: MessageRow, except: string | null) => {
    const [message] = messagesJson(svc, [row]);
    svc.realtime.broadcast(groupChannel(row.group_id), event, { message }, except);
    return message;
  };

  app.get('/api/chat-groups', (c) => {
    const user = requireUser(c, svc);
    const p = paging(c, 15, 100);
    const q = queryFields(c);
    const search = q.str('search', { max: 100 });
    q.done();
    const where = ['gm.user_id = ?'];
    const args: unknown[] = [user.id];
    if (search) {
      where.push("g.name LIKE ? ESCAPE '\\'");
      args.push(likePattern(search));
    }
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n FROM chat_groups g JOIN group_members gm ON gm.group_id = g.id WHERE ${where.join(' AND ')}`).get(...args) as { n: number }).n;
    const rows = svc.db
      .prepare(
        `SELECT g.*, gm.notification_level, gm.last_read_id, gm.last_read_at,
                (SELECT created_at FROM messages WHERE group_id = g.id ORDER BY id DESC LIMIT 1) AS last_at
         FROM chat_groups g JOIN group_members gm ON gm.group_id = g.id
         WHERE ${where.join(' AND ')}
         ORDER BY COALESCE(last_at, g.created_at) DESC, g.id ASC LIMIT ? OFFSET ?`,
      )
      .all(...args, p.perPage, p.offset) as (GroupRow & Membership)[];
    return ok(c, pageEnvelope(rows.map((g) => groupJson(svc, g, user.id, g)), total, p));
  });

  app.get('/api/chat-groups/:id', (c) => {
    const user = requireUser(c, svc);
    return ok(c, getGroupJson(svc, idParam(c, 'id', 'Chat group'), user.id));
  });

  app.patch('/api/chat-groups/:id/notification-level', async (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const f = await bodyFields(c);
    const level = f.str('level', { required: true, oneOf: LEVELS });
    f.done();
    svc.db.prepare('UPDATE group_members SET notification_level = ? WHERE group_id = ? AND user_id = ?').run(level, groupId, user.id);
    return ok(c, getGroupJson(svc, groupId, user.id), 'Notification level updated.');
  });

  app.get('/api/chat-groups/:id/messages', (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    const m = membership(svc, groupId, user.id);
    const q = queryFields(c);
    const limit = q.int('limit', { min: 1, max: 100 }) ?? 50;
    const cursors = (['before_id', 'after_id', 'around_id'] as const).filter((k) => q.has(k) && c.req.query(k) !== '');
    const cursorValues = Object.fromEntries(cursors.map((k) => [k, q.int(k, { min: 1 })]));
    if (cursors.length > 1) q.fail(cursors[1]!, 'Use only one of before_id, after_id and around_id.');
    q.done();
    const vis = visibleTo(svc, user.id);
    const base = `SELECT * FROM messages m WHERE m.group_id = ? AND ${vis.sql}`;
    const args = [groupId, ...vis.args];
    const older = (id: number, n: number, inclusive = false) =>
      (svc.db.prepare(`${base} AND m.id ${inclusive ? '<=' : '<'} ? ORDER BY m.id DESC LIMIT ?`).all(...args, id, n) as MessageRow[]).reverse();
    const newer = (id: number, n: number, inclusive = false) =>
      svc.db.prepare(`${base} AND m.id ${inclusive ? '>=' : '>'} ? ORDER BY m.id ASC LIMIT ?`).all(...args, id, n) as MessageRow[];
    const exists = (op: '<' | '>' | '<=' | '>=', id: number) => !!svc.db.prepare(`SELECT 1 FROM messages m WHERE m.group_id = ? AND ${vis.sql} AND m.id ${op} ? LIMIT 1`).get(...args, id);

    let rows: MessageRow[];
    let emptyBefore = false;
    let emptyAfter = false;
    const cursor = cursors[0];
    const at = cursor ? (cursorValues[cursor] as number) : 0;
    if (cursor === 'before_id') {
      rows = older(at, limit);
      emptyAfter = exists('>=', at);
    } else if (cursor === 'after_id') {
      rows = newer(at, limit);
      emptyBefore = exists('<=', at);
    } else if (cursor === 'around_id') {
      const target = svc.db.prepare(`${base} AND m.id = ?`).get(...args, at);
      if (!target) throw notFound('Message');
      const before = older(at, Math.floor((limit - 1) / 2));
      rows = [...before, ...newer(at, limit - before.length, true)];
    } else {
      rows = older(Number.MAX_SAFE_INTEGER, limit);
    }
    const oldest = rows[0]?.id ?? null;
    const newest = rows[rows.length - 1]?.id ?? null;
    const reads = new Map<number, string>();
    if (rows.length) {
      const list = svc.db
        .prepare('SELECT message_id, read_at FROM message_reads WHERE user_id = ? AND group_id = ? AND message_id BETWEEN ? AND ?')
        .all(user.id, groupId, oldest, newest) as { message_id: number; read_at: string }[];
      for (const r of list) reads.set(r.message_id, r.read_at);
    }
    return c.json({
      success: true,
      data: messagesJson(svc, rows, { userId: user.id, lastReadId: m.last_read_id, lastReadAt: m.last_read_at, reads }),
      meta: {
        limit,
        count: rows.length,
        oldest_id: oldest,
        newest_id: newest,
        has_more_before: oldest !== null ? exists('<', oldest) : emptyBefore,
        has_more_after: newest !== null ? exists('>', newest) : emptyAfter,
      },
    });
  });

  app.post('/api/chat-groups/:id/messages', async (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const f = await bodyFields(c, BODY_LIMITS.text);
    const type = f.str('type', { oneOf: ['text', 'image', 'video', 'audio'] }) ?? 'text';
    const row: Record<string, unknown> = { content: null, media_path: null, thumbnail_path: null, duration_ms: null, waveform: null, width: null, height: null };
    if (type === 'text') {
      row.content = f.str('content', { required: true, max: MAX_TEXT, trim: false })?.trim();
    } else {
      if (type !== 'audio') row.content = f.str('content', { max: MAX_TEXT, nullable: true }) || null;
      Object.assign(row, readMedia(svc, f, type, user.id));
    }
    const replyTo = f.int('reply_to_id', { min: 1, nullable: true }) ?? null;
    if (replyTo !== null && !svc.db.prepare('SELECT 1 FROM messages WHERE id = ? AND group_id = ?').get(replyTo, groupId)) {
      f.fail('reply_to_id', 'The message replied to does not exist in this group.');
    }
    f.done();
    const now = svc.clock.iso();
    const stored = svc.db.transaction(() => {
      const info = svc.db
        .prepare(
          `INSERT INTO messages (group_id, user_id, type, content, media_path, thumbnail_path, duration_ms, waveform, width, height, reply_to_id, created_at, updated_at)
           VALUES (@group_id, @user_id, @type, @content, @media_path, @thumbnail_path, @duration_ms, @waveform, @width, @height, @reply_to_id, @now, @now)`,
        )
        .run({ ...row, group_id: groupId, user_id: user.id, type, reply_to_id: replyTo, now });
      svc.db.prepare('UPDATE chat_groups SET updated_at = ? WHERE id = ?').run(now, groupId);
      const id = Number(info.lastInsertRowid);
      const mentioned = mentionedIds(row.content as string | null);
      if (mentioned.length) {
        const group = svc.db.prepare('SELECT name FROM chat_groups WHERE id = ?').get(groupId) as { name: string };
        for (const uid of mentioned) {
          const level = svc.db.prepare('SELECT notification_level FROM group_members WHERE group_id = ? AND user_id = ?').get(groupId, uid) as { notification_level: string } | undefined;
          if (!level || level.notification_level === 'none') continue;
          addNotification(svc, uid, 2, { message_id: id, sender_id: user.id, sender_name: user.name, chat_group_id: groupId, chat_group_name: group.name }, user.id);
        }
      }
      return svc.db.prepare('SELECT * FROM messages WHERE id = ?').get(id) as MessageRow;
    })();
    const message = broadcastMessage('message-created', stored, socketIdOf(c));
    return ok(c, message, 'Message sent.', 201);
  });

  app.patch('/api/chat-groups/:id/messages/:messageId', async (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const msg = messageInGroup(svc, groupId, idParam(c, 'messageId', 'Message'));
    if (msg.user_id !== user.id) throw forbidden('You can only edit your own messages.');
    if (msg.is_deleted) throw new HttpError(422, 'A deleted message cannot be edited.');
    if (msg.type === 'audio') throw new HttpError(422, 'A voice note cannot be edited.');
    const f = await bodyFields(c, BODY_LIMITS.text);
    const content = msg.type === 'text' ? f.str('content', { required: true, max: MAX_TEXT }) : f.str('content', { max: MAX_TEXT, nullable: true });
    if (!f.has('content') && msg.type !== 'text') f.fail('content', 'The content field is required.');
    f.done();
    const now = svc.clock.iso();
    svc.db.prepare('UPDATE messages SET content = ?, edited_at = ?, updated_at = ? WHERE id = ?').run(content || null, now, now, msg.id);
    const stored = svc.db.prepare('SELECT * FROM messages WHERE id = ?').get(msg.id) as MessageRow;
    return ok(c, broadcastMessage('message-updated', stored, socketIdOf(c)), 'Message updated.');
  });

  app.delete('/api/chat-groups/:id/messages/:messageId', (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const msg = messageInGroup(svc, groupId, idParam(c, 'messageId', 'Message'));
    if (msg.user_id !== user.id) throw forbidden('You can only delete your own messages.');
    if (!msg.is_deleted) {
      const now = svc.clock.iso();
      svc.db.transaction(() => {
        svc.db
          .prepare(`UPDATE messages SET is_deleted = 1, content = NULL, media_path = NULL, thumbnail_path = NULL, waveform = NULL,
                    transcript = NULL, link_preview = NULL, updated_at = ? WHERE id = ?`)
          .run(now, msg.id);
        svc.db.prepare('DELETE FROM reactions WHERE message_id = ?').run(msg.id);
      })();
      svc.realtime.broadcast(groupChannel(groupId), 'message-deleted', { id: msg.id, chat_group_id: groupId }, socketIdOf(c));
    }
    return ok(c, null, 'Message deleted.');
  });

  const changeReaction = async (c: Context, emoji: string | null) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const msg = messageInGroup(svc, groupId, idParam(c, 'messageId', 'Message'));
    if (msg.is_deleted) throw new HttpError(422, 'A deleted message cannot take reactions.');
    if (emoji === null) {
      svc.db.prepare('DELETE FROM reactions WHERE message_id = ? AND user_id = ?').run(msg.id, user.id);
    } else {
      const seq = (svc.db.prepare('SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM reactions').get() as { n: number }).n;
      svc.db
        .prepare(
          `INSERT INTO reactions (message_id, user_id, emoji, created_at, seq) VALUES (?, ?, ?, ?, ?)
           ON CONFLICT(message_id, user_id) DO UPDATE SET emoji = excluded.emoji, created_at = excluded.created_at, seq = excluded.seq
           WHERE reactions.emoji != excluded.emoji`,
        )
        .run(msg.id, user.id, emoji, svc.clock.iso(), seq);
    }
    const reactions = reactionsFor(svc, [msg.id]).get(msg.id) ?? [];
    svc.realtime.broadcast(groupChannel(groupId), 'message-reactions', { id: msg.id, chat_group_id: groupId, reactions }, socketIdOf(c));
    return ok(c, { id: msg.id, reactions });
  };

  app.put('/api/chat-groups/:id/messages/:messageId/reaction', async (c) => {
    const f = await bodyFields(c);
    const emoji = f.str('emoji', { required: true, max: 16 });
    if (emoji !== undefined && (/[\s]/.test(emoji) || /^[\w]+$/.test(emoji))) f.fail('emoji', 'The emoji field must be an emoji.');
    f.done();
    return changeReaction(c, emoji);
  });

  app.delete('/api/chat-groups/:id/messages/:messageId/reaction', (c) => changeReaction(c, null));

  app.post('/api/chat-groups/:id/typing', (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    svc.realtime.broadcast(groupChannel(groupId), 'typing', { user: { id: user.id, name: user.name }, chat_group_id: groupId }, socketIdOf(c));
    return ok(c, null);
  });

  app.post('/api/chat-groups/:id/messages/read', async (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const f = await bodyFields(c, BODY_LIMITS.text);
    const ids = f.intList('message_ids', { required: true, max: 500 });
    f.done();
    const unique = [...new Set(ids)];
    if (unique.length) {
      const found = svc.db
        .prepare(`SELECT id FROM messages WHERE group_id = ? AND id IN (${unique.map(() => '?').join(',')})`)
        .all(groupId, ...unique) as { id: number }[];
      if (found.length !== unique.length) throw new HttpError(422, 'Some of the messages are not in this group.', { message_ids: ['Some of the messages are not in this group.'] });
      const now = svc.clock.iso();
      const insert = svc.db.prepare('INSERT OR IGNORE INTO message_reads (message_id, user_id, group_id, read_at) VALUES (?, ?, ?, ?)');
      svc.db.transaction(() => unique.forEach((id) => insert.run(id, user.id, groupId, now)))();
    }
    const m = membership(svc, groupId, user.id);
    return ok(c, { unread_count: unreadCount(svc, groupId, user.id, m.last_read_id) });
  });

  app.post('/api/chat-groups/:id/read', (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const now = svc.clock.iso();
    svc.db.transaction(() => {
      svc.db
        .prepare('UPDATE group_members SET last_read_id = MAX(last_read_id, COALESCE((SELECT MAX(id) FROM messages WHERE group_id = ?), 0)), last_read_at = ? WHERE group_id = ? AND user_id = ?')
        .run(groupId, now, groupId, user.id);
      svc.db.prepare('DELETE FROM message_reads WHERE user_id = ? AND group_id = ?').run(user.id, groupId);
    })();
    return ok(c, { unread_count: 0 });
  });

  app.get('/api/chat-groups/:id/mentionable-users', (c) => {
    const user = requireUser(c, svc);
    const groupId = idParam(c, 'id', 'Chat group');
    membership(svc, groupId, user.id);
    const p = paging(c, 15, 50);
    const q = queryFields(c);
    const text = q.str('q', { max: 100 });
    q.done();
    const where = [
      'gm.group_id = ?',
      'u.id != ?',
      'u.name IS NOT NULL',
      'NOT EXISTS (SELECT 1 FROM blocks b WHERE (b.user_id = u.id AND b.blocked_user_id = ?) OR (b.user_id = ? AND b.blocked_user_id = u.id))',
    ];
    const args: unknown[] = [groupId, user.id, user.id, user.id];
    if (text) {
      where.push("u.name LIKE ? ESCAPE '\\'");
      args.push(likePattern(text));
    }
    const from = `FROM users u JOIN group_members gm ON gm.user_id = u.id WHERE ${where.join(' AND ')}`;
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n ${from}`).get(...args) as { n: number }).n;
    const rows = svc.db.prepare(`SELECT u.* ${from} ORDER BY u.name COLLATE NOCASE, u.id LIMIT ? OFFSET ?`).all(...args, p.perPage, p.offset) as UserRow[];
    return ok(c, pageEnvelope(rows.map((u) => mentionableJson(svc, u)), total, p));
  });
}
