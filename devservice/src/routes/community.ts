import type { Context, Hono } from 'hono';
import { forbidden, notFound, ok, pageEnvelope, validationError } from '../http/envelope.ts';
import { BODY_LIMITS, bodyFields, idParam, paging, queryFields, type Fields } from '../http/input.ts';
import { blockedIds, eitherBlocked, requireUser } from '../http/auth.ts';
import { likePattern } from '../db.ts';
import { mediaUrl, type Service } from '../service.ts';
import { loadMembers, memberSummary, mentionableJson, mentionedIds, type UserRow } from '../records.ts';
import { addNotification } from '../notify.ts';
import { isStoredFile } from './uploads.ts';

export const MAX_POST_IMAGES = 10;
const MAX_POST_TEXT = 10_000;
const MAX_COMMENT_TEXT = 5_000;
export const REPORT_REASONS = ['spam', 'harassment', 'hate_speech', 'violence', 'sexual_content', 'misinformation', 'copyright', 'other'] as const;
export const REPORT_TYPES = ['post', 'post_comment', 'chat_message', 'user'] as const;

interface PostRow {
  id: number;
  user_id: number;
  content: string | null;
  post_category_id: number | null;
  created_at: string;
  updated_at: string;
  edited_at: string | null;
}

interface CommentRow {
  id: number;
  post_id: number;
  parent_id: number | null;
  user_id: number;
  content: string;
  created_at: string;
  updated_at: string;
  edited_at: string | null;
}

const placeholders = (n: number) => Array.from({ length: n }, () => '?').join(',');

/** Posts in their JSON form for one viewer, loading everything they need in bulk. */
export function postsJson(svc: Service, rows: PostRow[], viewerId: number) {
  if (rows.length === 0) return [];
  const ids = rows.map((r) => r.id);
  const ph = placeholders(ids.length);
  const images = svc.db.prepare(`SELECT * FROM post_images WHERE post_id IN (${ph}) ORDER BY "order", id`).all(...ids) as { id: number; post_id: number; path: string; order: number }[];
  const likes = new Map((svc.db.prepare(`SELECT post_id, COUNT(*) AS n FROM post_likes WHERE post_id IN (${ph}) GROUP BY post_id`).all(...ids) as { post_id: number; n: number }[]).map((r) => [r.post_id, r.n]));
  const comments = new Map((svc.db.prepare(`SELECT post_id, COUNT(*) AS n FROM comments WHERE post_id IN (${ph}) GROUP BY post_id`).all(...ids) as { post_id: number; n: number }[]).map((r) => [r.post_id, r.n]));
  const liked = new Set((svc.db.prepare(`SELECT post_id FROM post_likes WHERE user_id = ? AND post_id IN (${ph})`).all(viewerId, ...ids) as { post_id: number }[]).map((r) => r.post_id));
  const saved = new Map((svc.db.prepare(`SELECT post_id, saved_at FROM post_saves WHERE user_id = ? AND post_id IN (${ph})`).all(viewerId, ...ids) as { post_id: number; saved_at: string }[]).map((r) => [r.post_id, r.saved_at]));
  const hidden = new Set((svc.db.prepare(`SELECT post_id FROM hidden_posts WHERE user_id = ? AND post_id IN (${ph})`).all(viewerId, ...ids) as { post_id: number }[]).map((r) => r.post_id));
  const categories = new Map((svc.db.prepare('SELECT id, name FROM categories').all() as { id: number; name: string }[]).map((r) => [r.id, r]));
  const members = loadMembers(svc, rows.map((r) => r.user_id));
  return rows.map((r) => ({
    id: r.id,
    content: r.content,
    is_hidden: hidden.has(r.id),
    images: images.filter((i) => i.post_id === r.id).map((i) => ({ id: i.id, post_id: i.post_id, order: i.order, image_path_url: mediaUrl(svc, i.path)! })),
    post_category_id: r.post_category_id,
    category: r.post_category_id !== null ? (categories.get(r.post_category_id) ?? null) : null,
    user_id: r.user_id,
    user: memberSummary(svc, members.get(r.user_id)!),
    likes_count: likes.get(r.id) ?? 0,
    liked_by_user: liked.has(r.id),
    comments_count: comments.get(r.id) ?? 0,
    created_at: r.created_at,
    updated_at: r.updated_at,
    edited_at: r.edited_at,
    is_edited: r.edited_at !== null,
    is_saved: saved.has(r.id),
    saved_at: saved.get(r.id) ?? null,
  }));
}

function commentsJson(svc: Service, rows: CommentRow[], children: Map<number, CommentRow[]>) {
  const all = [...rows, ...[...children.values()].flat()];
  const members = loadMembers(svc, all.map((r) => r.user_id));
  const one = (r: CommentRow, kids: CommentRow[]): Record<string, unknown> => ({
    id: r.id,
    post_id: r.post_id,
    parent_id: r.parent_id,
    content: r.content,
    user_id: r.user_id,
    user: memberSummary(svc, members.get(r.user_id)!),
    children: kids.map((k) => one(k, [])),
    created_at: r.created_at,
    updated_at: r.updated_at,
    edited_at: r.edited_at,
    is_edited: r.edited_at !== null,
    replies_count: r.parent_id === null ? kids.length : 0,
  });
  return rows.map((r) => one(r, children.get(r.id) ?? []));
}

function blockedClause(svc: Service, viewerId: number, column: string): { sql: string; args: number[] } {
  const ids = blockedIds(svc, viewerId);
  return ids.length ? { sql: `${column} NOT IN (${placeholders(ids.length)})`, args: ids } : { sql: '1', args: [] };
}

function postFor(svc: Service, id: number, viewerId: number): PostRow {
  const row = svc.db.prepare('SELECT * FROM posts WHERE id = ?').get(id) as PostRow | undefined;
  if (!row || eitherBlocked(svc, viewerId, row.user_id)) throw notFound('Post');
  return row;
}

function onePost(svc: Service, id: number, viewerId: number) {
  return postsJson(svc, [svc.db.prepare('SELECT * FROM posts WHERE id = ?').get(id) as PostRow], viewerId)[0]!;
}

function notifyPostMentions(svc: Service, author: UserRow, postId: number, content: string | null, already: Set<number> = new Set()) {
  for (const uid of mentionedIds(content)) {
    if (already.has(uid)) continue;
    addNotification(svc, uid, 8, { post_id: postId, author_id: author.id, author_name: author.name }, author.id);
  }
}

export function registerCommunity(app: Hono, svc: Service): void {
  const feedItems = (rows: PostRow[], viewerId: number) => postsJson(svc, rows, viewerId).map((p) => ({ type: 'POST', ...p }));

  app.get('/api/feed', (c) => {
    const user = requireUser(c, svc);
    const p = paging(c, 15, 50);
    const q = queryFields(c);
    const search = q.str('search', { max: 200 });
    const categoryId = q.int('category_id', { min: 1 });
    q.flag('refresh');
    q.done();
    const blocked = blockedClause(svc, user.id, 'p.user_id');
    const where = [blocked.sql, 'NOT EXISTS (SELECT 1 FROM hidden_posts h WHERE h.post_id = p.id AND h.user_id = ?)'];
    const args: unknown[] = [...blocked.args, user.id];
    if (search) {
      where.push("(p.content LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM users u WHERE u.id = p.user_id AND u.name LIKE ? ESCAPE '\\'))");
      args.push(likePattern(search), likePattern(search));
    }
    if (categoryId) {
      where.push('p.post_category_id = ?');
      args.push(categoryId);
    }
    const sql = `FROM posts p WHERE ${where.join(' AND ')}`;
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n ${sql}`).get(...args) as { n: number }).n;
    const rows = svc.db.prepare(`SELECT p.* ${sql} ORDER BY p.created_at DESC, p.id DESC LIMIT ? OFFSET ?`).all(...args, p.perPage, p.offset) as PostRow[];
    return ok(c, pageEnvelope(feedItems(rows, user.id), total, p));
  });

  app.get('/api/trending', (c) => {
    const user = requireUser(c, svc);
    const blocked = blockedClause(svc, user.id, 'p.user_id');
    const since = svc.clock.iso(svc.clock.now() - 30 * 24 * 3600_000);
    const rows = svc.db
      .prepare(
        `SELECT p.*, (SELECT COUNT(*) FROM post_likes l WHERE l.post_id = p.id) * 2 + (SELECT COUNT(*) FROM comments m WHERE m.post_id = p.id) AS score
         FROM posts p WHERE ${blocked.sql} AND p.created_at >= ?
           AND NOT EXISTS (SELECT 1 FROM hidden_posts h WHERE h.post_id = p.id AND h.user_id = ?)
         ORDER BY score DESC, p.id DESC LIMIT 10`,
      )
      .all(...blocked.args, since, user.id) as PostRow[];
    return ok(c, feedItems(rows, user.id));
  });

  app.get('/api/posts/:id', (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    return ok(c, onePost(svc, post.id, user.id));
  });

  const readImages = (fields: Fields, userId: number, field = 'images'): string[] | undefined => {
    const paths = fields.strList(field, { max: MAX_POST_IMAGES, itemMax: 512 });
    paths?.forEach((path, i) => {
      if (!isStoredFile(svc, path, 'image', userId)) fields.fail(`${field}.${i}`, 'Each image must be an uploaded picture.');
    });
    return paths;
  };

  const checkCategory = (f: Fields) => {
    const id = f.int('post_category_id', { min: 1, nullable: true });
    if (id && !svc.db.prepare('SELECT 1 FROM categories WHERE id = ?').get(id)) f.fail('post_category_id', 'The selected category is invalid.');
    return id;
  };

  app.post('/api/posts', async (c) => {
    const user = requireUser(c, svc);
    const f = await bodyFields(c, BODY_LIMITS.post);
    const content = f.str('content', { max: MAX_POST_TEXT, nullable: true }) || null;
    const categoryId = checkCategory(f) ?? null;
    const images = readImages(f, user.id) ?? [];
    if (!content && images.length === 0 && !f.errors.content && !f.errors.images) f.fail('content', 'Write something or add a photo.');
    f.done();
    const now = svc.clock.iso();
    const id = svc.db.transaction(() => {
      const info = svc.db.prepare('INSERT INTO posts (user_id, content, post_category_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)').run(user.id, content, categoryId, now, now);
      const postId = Number(info.lastInsertRowid);
      images.forEach((path, i) => svc.db.prepare('INSERT INTO post_images (post_id, path, "order") VALUES (?, ?, ?)').run(postId, path, i));
      notifyPostMentions(svc, user, postId, content);
      return postId;
    })();
    return ok(c, onePost(svc, id, user.id), 'Post published.', 201);
  });

  app.patch('/api/posts/:id', async (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    if (post.user_id !== user.id) throw forbidden('You can only edit your own posts.');
    const f = await bodyFields(c, BODY_LIMITS.post);
    const changes: Record<string, unknown> = {};
    if (f.has('content')) {
      const content = f.str('content', { max: MAX_POST_TEXT, nullable: true });
      if (content !== undefined) changes.content = content || null;
    }
    if (f.has('post_category_id')) {
      const id = checkCategory(f);
      if (id !== undefined) changes.post_category_id = id;
    }
    const removed = f.intList('removed_images', { max: MAX_POST_IMAGES }) ?? [];
    const existing = svc.db.prepare('SELECT id FROM post_images WHERE post_id = ?').all(post.id) as { id: number }[];
    const existingIds = new Set(existing.map((r) => r.id));
    removed.forEach((id, i) => {
      if (!existingIds.has(id)) f.fail(`removed_images.${i}`, 'The image to remove does not belong to this post.');
    });
    const added = readImages(f, user.id) ?? [];
    const keptCount = existing.length - new Set(removed).size;
    if (keptCount + added.length > MAX_POST_IMAGES) f.fail('images', `A post can hold at most ${MAX_POST_IMAGES} photos.`);
    const finalContent = 'content' in changes ? changes.content : post.content;
    if (!finalContent && keptCount + added.length === 0 && Object.keys(f.errors).length === 0) f.fail('content', 'Write something or add a photo.');
    f.done();
    const now = svc.clock.iso();
    svc.db.transaction(() => {
      const sets = Object.keys(changes).map((k) => `${k} = @${k}`);
      svc.db.prepare(`UPDATE posts SET ${[...sets, 'updated_at = @now', 'edited_at = @now'].join(', ')} WHERE id = @id`).run({ ...changes, now, id: post.id });
      for (const id of removed) svc.db.prepare('DELETE FROM post_images WHERE id = ? AND post_id = ?').run(id, post.id);
      const next = (svc.db.prepare('SELECT COALESCE(MAX("order"), -1) + 1 AS n FROM post_images WHERE post_id = ?').get(post.id) as { n: number }).n;
      added.forEach((path, i) => svc.db.prepare('INSERT INTO post_images (post_id, path, "order") VALUES (?, ?, ?)').run(post.id, path, next + i));
      if ('content' in changes) {
        const before = new Set(mentionedIds(post.content));
        notifyPostMentions(svc, user, post.id, changes.content as string | null, before);
      }
    })();
    return ok(c, onePost(svc, post.id, user.id), 'Post updated.');
  });

  app.delete('/api/posts/:id', (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    if (post.user_id !== user.id) throw forbidden('You can only delete your own posts.');
    svc.db.prepare('DELETE FROM posts WHERE id = ?').run(post.id);
    return ok(c, null, 'Post deleted.');
  });

  app.post('/api/posts/:id/likes', (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    svc.db.prepare('INSERT OR IGNORE INTO post_likes (post_id, user_id, created_at) VALUES (?, ?, ?)').run(post.id, user.id, svc.clock.iso());
    return ok(c, onePost(svc, post.id, user.id), 'Liked.');
  });

  app.delete('/api/posts/:id/likes', (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    svc.db.prepare('DELETE FROM post_likes WHERE post_id = ? AND user_id = ?').run(post.id, user.id);
    return ok(c, onePost(svc, post.id, user.id), 'Like removed.');
  });

  app.post('/api/posts/:id/save', (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    const seq = (svc.db.prepare('SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM post_saves').get() as { n: number }).n;
    svc.db.prepare('INSERT OR IGNORE INTO post_saves (post_id, user_id, saved_at, seq) VALUES (?, ?, ?, ?)').run(post.id, user.id, svc.clock.iso(), seq);
    return ok(c, null, 'Saved.');
  });

  app.delete('/api/posts/:id/save', (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    svc.db.prepare('DELETE FROM post_saves WHERE post_id = ? AND user_id = ?').run(post.id, user.id);
    return ok(c, null, 'Removed from saved posts.');
  });

  app.get('/api/saved-posts', (c) => {
    const user = requireUser(c, svc);
    const p = paging(c, 15, 50);
    const blocked = blockedClause(svc, user.id, 'p.user_id');
    const sql = `FROM post_saves s JOIN posts p ON p.id = s.post_id WHERE s.user_id = ? AND ${blocked.sql}
                 AND NOT EXISTS (SELECT 1 FROM hidden_posts h WHERE h.post_id = p.id AND h.user_id = s.user_id)`;
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n ${sql}`).get(user.id, ...blocked.args) as { n: number }).n;
    const rows = svc.db.prepare(`SELECT p.* ${sql} ORDER BY s.seq DESC LIMIT ? OFFSET ?`).all(user.id, ...blocked.args, p.perPage, p.offset) as PostRow[];
    return ok(c, pageEnvelope(postsJson(svc, rows, user.id), total, p));
  });

  app.get('/api/posts/:id/comments', (c) => {
    const user = requireUser(c, svc);
    const post = postFor(svc, idParam(c, 'id', 'Post'), user.id);
    const p = paging(c, 15, 50);
    const q = queryFields(c);
    q.flag('threaded');
    q.done();
    const blocked = blockedClause(svc, user.id, 'user_id');
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n FROM comments WHERE post_id = ? AND parent_id IS NULL AND ${blocked.sql}`).get(post.id, ...blocked.args) as { n: number }).n;
    const tops = svc.db
      .prepare(`SELECT * FROM comments WHERE post_id = ? AND parent_id IS NULL AND ${blocked.sql} ORDER BY id ASC LIMIT ? OFFSET ?`)
      .all(post.id, ...blocked.args, p.perPage, p.offset) as CommentRow[];
    const children = new Map<number, CommentRow[]>();
    if (tops.length) {
      const replies = svc.db
        .prepare(`SELECT * FROM comments WHERE parent_id IN (${placeholders(tops.length)}) AND ${blocked.sql} ORDER BY id ASC`)
        .all(...tops.map((t) => t.id), ...blocked.args) as CommentRow[];
      for (const r of replies) {
        const list = children.get(r.parent_id!) ?? [];
        list.push(r);
        children.set(r.parent_id!, list);
      }
    }
    return ok(c, pageEnvelope(commentsJson(svc, tops, children), total, p));
  });

  app.post('/api/comments', async (c) => {
    const user = requireUser(c, svc);
    const f = await bodyFields(c, BODY_LIMITS.text);
    const postId = f.int('post_id', { required: true, min: 1 });
    const content = f.str('content', { required: true, max: MAX_COMMENT_TEXT });
    const parentId = f.int('parent_id', { min: 1, nullable: true }) ?? null;
    f.done();
    const post = svc.db.prepare('SELECT * FROM posts WHERE id = ?').get(postId) as PostRow | undefined;
    if (!post || eitherBlocked(svc, user.id, post.user_id)) throw validationError({ post_id: ['The selected post is invalid.'] });
    let parent: CommentRow | undefined;
    if (parentId !== null) {
      parent = svc.db.prepare('SELECT * FROM comments WHERE id = ? AND post_id = ?').get(parentId, postId) as CommentRow | undefined;
      if (!parent) throw validationError({ parent_id: ['The comment replied to does not belong to this post.'] });
    }
    // Comments have two levels: a reply to a reply joins its thread.
    const threadId = parent ? (parent.parent_id ?? parent.id) : null;
    const now = svc.clock.iso();
    const id = svc.db.transaction(() => {
      const info = svc.db.prepare('INSERT INTO comments (post_id, parent_id, user_id, content, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)').run(postId, threadId, user.id, content, now, now);
      const commentId = Number(info.lastInsertRowid);
      const told = new Set<number>([user.id]);
      const base = { post_id: postId, comment_id: commentId, parent_id: threadId, comment_text: content };
      if (parent && !told.has(parent.user_id)) {
        addNotification(svc, parent.user_id, 10, { ...base, replier_id: user.id, replier_name: user.name }, user.id);
        told.add(parent.user_id);
      }
      for (const uid of mentionedIds(content)) {
        if (told.has(uid)) continue;
        addNotification(svc, uid, 9, { ...base, commenter_id: user.id, commenter_name: user.name }, user.id);
        told.add(uid);
      }
      if (!told.has(post.user_id)) addNotification(svc, post.user_id, 1, { ...base, commenter_id: user.id, commenter_name: user.name }, user.id);
      return commentId;
    })();
    const row = svc.db.prepare('SELECT * FROM comments WHERE id = ?').get(id) as CommentRow;
    return ok(c, commentsJson(svc, [row], new Map())[0], 'Comment added.', 201);
  });

  const ownComment = (c: Context, userId: number): CommentRow => {
    const row = svc.db.prepare('SELECT * FROM comments WHERE id = ?').get(idParam(c, 'id', 'Comment')) as CommentRow | undefined;
    if (!row) throw notFound('Comment');
    if (row.user_id !== userId) throw forbidden('You can only change your own comments.');
    return row;
  };

  app.patch('/api/comments/:id', async (c) => {
    const user = requireUser(c, svc);
    const row = ownComment(c, user.id);
    const f = await bodyFields(c, BODY_LIMITS.text);
    const content = f.str('content', { required: true, max: MAX_COMMENT_TEXT });
    f.done();
    const now = svc.clock.iso();
    svc.db.prepare('UPDATE comments SET content = ?, edited_at = ?, updated_at = ? WHERE id = ?').run(content, now, now, row.id);
    const updated = svc.db.prepare('SELECT * FROM comments WHERE id = ?').get(row.id) as CommentRow;
    const kids = svc.db.prepare('SELECT * FROM comments WHERE parent_id = ? ORDER BY id').all(row.id) as CommentRow[];
    return ok(c, commentsJson(svc, [updated], new Map([[row.id, kids]]))[0], 'Comment updated.');
  });

  app.delete('/api/comments/:id', (c) => {
    const user = requireUser(c, svc);
    const row = ownComment(c, user.id);
    svc.db.prepare('DELETE FROM comments WHERE id = ?').run(row.id);
    return ok(c, null, 'Comment deleted.');
  });

  app.get('/api/categories', (c) => {
    requireUser(c, svc);
    return ok(c, svc.db.prepare('SELECT id, name FROM categories ORDER BY id').all());
  });

  app.get('/api/mentionable-users', (c) => {
    const user = requireUser(c, svc);
    const p = paging(c, 15, 50);
    const q = queryFields(c);
    const text = q.str('q', { max: 100 });
    q.done();
    const where = [
      'u.id != ?',
      'u.name IS NOT NULL',
      'NOT EXISTS (SELECT 1 FROM blocks b WHERE (b.user_id = u.id AND b.blocked_user_id = ?) OR (b.user_id = ? AND b.blocked_user_id = u.id))',
    ];
    const args: unknown[] = [user.id, user.id, user.id];
    if (text) {
      where.push("u.name LIKE ? ESCAPE '\\'");
      args.push(likePattern(text));
    }
    const from = `FROM users u WHERE ${where.join(' AND ')}`;
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n ${from}`).get(...args) as { n: number }).n;
    const rows = svc.db.prepare(`SELECT u.* ${from} ORDER BY u.name COLLATE NOCASE, u.id LIMIT ? OFFSET ?`).all(...args, p.perPage, p.offset) as UserRow[];
    return ok(c, pageEnvelope(rows.map((u) => mentionableJson(svc, u)), total, p));
  });

  // Moderation
  app.post('/api/moderation/reports', async (c) => {
    const user = requireUser(c, svc);
    const f = await bodyFields(c, BODY_LIMITS.text);
    const type = f.str('content_type', { required: true, oneOf: REPORT_TYPES });
    const id = f.int('content_id', { required: true, min: 1 });
    const reason = f.str('reason', { required: true, oneOf: REPORT_REASONS });
    const description = f.str('description', { max: 1000, nullable: true }) || null;
    if (reason === 'other' && !description && !f.errors.description) f.fail('description', 'Tell us what is wrong when the reason is Other.');
    f.done();
    const exists: Record<string, () => unknown> = {
      post: () => svc.db.prepare('SELECT 1 FROM posts WHERE id = ?').get(id),
      post_comment: () => svc.db.prepare('SELECT 1 FROM comments WHERE id = ?').get(id),
      chat_message: () => svc.db.prepare('SELECT 1 FROM messages m JOIN group_members gm ON gm.group_id = m.group_id AND gm.user_id = ? WHERE m.id = ?').get(user.id, id),
      user: () => svc.db.prepare('SELECT 1 FROM users WHERE id = ?').get(id),
    };
    if (!exists[type]!()) throw validationError({ content_id: ['The reported content does not exist.'] });
    svc.db.prepare('INSERT INTO reports (reporter_id, content_type, content_id, reason, description, created_at) VALUES (?, ?, ?, ?, ?, ?)').run(user.id, type, id, reason, description, svc.clock.iso());
    return ok(c, null, 'Thanks for letting us know.', 201);
  });

  app.post('/api/moderation/hidden-posts', async (c) => {
    const user = requireUser(c, svc);
    const f = await bodyFields(c);
    const postId = f.int('post_id', { required: true, min: 1 });
    f.done();
    if (!svc.db.prepare('SELECT 1 FROM posts WHERE id = ?').get(postId)) throw validationError({ post_id: ['The selected post is invalid.'] });
    svc.db.prepare('INSERT OR IGNORE INTO hidden_posts (user_id, post_id, created_at) VALUES (?, ?, ?)').run(user.id, postId, svc.clock.iso());
    return ok(c, null, 'Post hidden.');
  });

  app.delete('/api/moderation/hidden-posts/:postId', (c) => {
    const user = requireUser(c, svc);
    const postId = idParam(c, 'postId', 'Post');
    const info = svc.db.prepare('DELETE FROM hidden_posts WHERE user_id = ? AND post_id = ?').run(user.id, postId);
    if (info.changes === 0) throw notFound('Hidden post');
    return ok(c, null, 'Post restored.');
  });

  app.post('/api/moderation/blocks', async (c) => {
    const user = requireUser(c, svc);
    const f = await bodyFields(c);
    const target = f.int('user_id', { required: true, min: 1 });
    const reason = f.str('reason', { max: 500, nullable: true }) || null;
    f.done();
    if (target === user.id) throw validationError({ user_id: ["You can't block yourself."] });
    if (!svc.db.prepare('SELECT 1 FROM users WHERE id = ?').get(target)) throw validationError({ user_id: ['The selected member does not exist.'] });
    svc.db.prepare('INSERT OR IGNORE INTO blocks (user_id, blocked_user_id, reason, created_at) VALUES (?, ?, ?, ?)').run(user.id, target, reason, svc.clock.iso());
    return ok(c, null, 'Member blocked.');
  });

  app.delete('/api/moderation/blocks/:userId', (c) => {
    const user = requireUser(c, svc);
    const target = idParam(c, 'userId', 'Block');
    const info = svc.db.prepare('DELETE FROM blocks WHERE user_id = ? AND blocked_user_id = ?').run(user.id, target);
    if (info.changes === 0) throw notFound('Block');
    return ok(c, null, 'Member unblocked.');
  });

  app.get('/api/moderation/blocks', (c) => {
    const user = requireUser(c, svc);
    const p = paging(c, 30, 100);
    const total = (svc.db.prepare('SELECT COUNT(*) AS n FROM blocks WHERE user_id = ?').get(user.id) as { n: number }).n;
    const rows = svc.db.prepare('SELECT * FROM blocks WHERE user_id = ? ORDER BY id DESC LIMIT ? OFFSET ?').all(user.id, p.perPage, p.offset) as { id: number; blocked_user_id: number; created_at: string }[];
    const members = loadMembers(svc, rows.map((r) => r.blocked_user_id));
    const data = rows.map((r) => {
      const m = members.get(r.blocked_user_id);
      return {
        id: r.id,
        blocked_user_id: r.blocked_user_id,
        created_at: r.created_at,
        blocked_at: r.created_at,
        blocked: m ? { id: m.id, name: m.name, profile_image_url: mediaUrl(svc, m.profile_image), has_crest_pass: !!m.has_crest_pass } : null,
      };
    });
    return c.json({ success: true, ...pageEnvelope(data, total, p) });
  });

  // Experiences, perks, partners
  app.get('/api/experiences', (c) => {
    requireUser(c, svc);
    const p = paging(c, 12, 50);
    const total = (svc.db.prepare('SELECT COUNT(*) AS n FROM experiences').get() as { n: number }).n;
    const rows = svc.db.prepare('SELECT id, record FROM experiences ORDER BY position, id LIMIT ? OFFSET ?').all(p.perPage, p.offset) as { id: number; record: string }[];
    const data = rows.map((r) => {
      const rec = JSON.parse(r.record) as Record<string, unknown>;
      return { ...rec, id: r.id, image_url: mediaUrl(svc, rec.image_url as string | null) };
    });
    return ok(c, pageEnvelope(data, total, p));
  });

  app.get('/api/perks', (c) => {
    requireUser(c, svc);
    const rows = svc.db.prepare('SELECT kind, text FROM perks ORDER BY position, id').all() as { kind: string; text: string }[];
    return ok(c, { perks: rows.filter((r) => r.kind === 'perk').map((r) => r.text), limits: rows.filter((r) => r.kind === 'limit').map((r) => r.text) });
  });

  app.get('/api/partners', (c) => {
    requireUser(c, svc);
    const p = paging(c, 15, 100);
    const q = queryFields(c);
    const search = q.str('search', { max: 100 });
    q.done();
    const where: string[] = ['1'];
    const args: unknown[] = [];
    if (search) {
      const pat = likePattern(search);
      where.push("(company_name LIKE ? ESCAPE '\\' OR location LIKE ? ESCAPE '\\' OR description LIKE ? ESCAPE '\\' OR loyal_royal_reward LIKE ? ESCAPE '\\')");
      args.push(pat, pat, pat, pat);
    }
    const sql = `FROM partners WHERE ${where.join(' AND ')}`;
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n ${sql}`).get(...args) as { n: number }).n;
    const rows = svc.db.prepare(`SELECT * ${sql} ORDER BY company_name COLLATE NOCASE, id LIMIT ? OFFSET ?`).all(...args, p.perPage, p.offset) as Record<string, unknown>[];
    const data = rows.map((r) => ({
      id: r.id,
      company_name: r.company_name,
      location: r.location,
      website_link: r.website_link,
      company_logo_full: mediaUrl(svc, r.logo_path as string | null),
      description: r.description,
      loyal_royal_reward: r.loyal_royal_reward,
      contact_email: r.contact_email,
      locked: !!r.locked,
      uploads_full: (JSON.parse(r.uploads as string) as string[]).map((u) => mediaUrl(svc, u)),
      created_at: r.created_at,
    }));
    return ok(c, pageEnvelope(data, total, p));
  });

}
