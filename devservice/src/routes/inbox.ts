import type { Context, Hono } from 'hono';
import { notFound, ok, pageEnvelope } from '../http/envelope.ts';
import { bodyFields, paging, queryFields } from '../http/input.ts';
import { requireUser } from '../http/auth.ts';
import type { Service } from '../service.ts';

interface NotificationRow {
  id: string;
  type_id: number;
  type: string;
  payload: string;
  created_at: string;
  read_at: string | null;
}

function notificationJson(r: NotificationRow) {
  const payload = JSON.parse(r.payload) as Record<string, unknown>;
  return {
    ...payload,
    notification_id: r.id,
    type_id: r.type_id,
    type: r.type,
    timestamp: (payload.timestamp as string | undefined) ?? r.created_at,
    created_at: r.created_at,
    read_at: r.read_at,
  };
}

export function registerInbox(app: Hono, svc: Service): void {
  app.get('/api/notifications', (c) => {
    const user = requireUser(c, svc);
    const p = paging(c, 15, 100);
    const q = queryFields(c);
    const unread = q.flag('unread');
    q.done();
    const where = `user_id = ?${unread ? ' AND read_at IS NULL' : ''}`;
    const total = (svc.db.prepare(`SELECT COUNT(*) AS n FROM notifications WHERE ${where}`).get(user.id) as { n: number }).n;
    const rows = svc.db
      .prepare(`SELECT * FROM notifications WHERE ${where} ORDER BY created_at DESC, seq DESC LIMIT ? OFFSET ?`)
      .all(user.id, p.perPage, p.offset) as NotificationRow[];
    return ok(c, pageEnvelope(rows.map(notificationJson), total, p));
  });

  const own = (c: Context, userId: number): NotificationRow => {
    const id = c.req.param('id') ?? '';
    const row = svc.db.prepare('SELECT * FROM notifications WHERE id = ? AND user_id = ?').get(id, userId) as NotificationRow | undefined;
    if (!row) throw notFound('Notification');
    return row;
  };

  app.patch('/api/notifications/:id', async (c) => {
    const user = requireUser(c, svc);
    const row = own(c, user.id);
    const f = await bodyFields(c);
    const status = f.int('status', { required: true });
    if (status !== undefined && status !== 1 && status !== 2) f.fail('status', 'The status must be 1 (read) or 2 (unread).');
    f.done();
    const readAt = status === 1 ? (row.read_at ?? svc.clock.iso()) : null;
    svc.db.prepare('UPDATE notifications SET read_at = ? WHERE id = ?').run(readAt, row.id);
    return ok(c, notificationJson({ ...row, read_at: readAt }), status === 1 ? 'Marked as read.' : 'Marked as unread.');
  });

  app.delete('/api/notifications/:id', (c) => {
    const user = requireUser(c, svc);
    const row = own(c, user.id);
    svc.db.prepare('DELETE FROM notifications WHERE id = ?').run(row.id);
    return ok(c, null, 'Notification deleted.');
  });
}
