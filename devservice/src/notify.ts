import { randomUUID } from 'node:crypto';
import { eitherBlocked } from './http/auth.ts';
import type { Service } from './service.ts';

export const NOTIFICATION_TYPES = {
  1: 'comment_on_post',
  2: 'chat_mention',
  3: 'new_event',
  4: 'event_reminder',
  6: 'daily_chat_activity',
  8: 'post_mention',
  9: 'comment_mention',
  10: 'comment_reply',
} as const;

export type NotificationTypeId = keyof typeof NOTIFICATION_TYPES;

/**
 * Adds an inbox entry for a member. Entries caused by a member (`actorId`)
 * are skipped when they would reach the actor or when either has blocked the other.
 */
export function addNotification(
  svc: Service,
  recipientId: number,
  typeId: NotificationTypeId,
  payload: Record<string, unknown>,
  actorId: number | null,
  id: string = randomUUID(),
  at: string = svc.clock.iso(),
): void {
  if (actorId !== null && (actorId === recipientId || eitherBlocked(svc, actorId, recipientId))) return;
  const exists = svc.db.prepare('SELECT 1 FROM users WHERE id = ?').get(recipientId);
  if (!exists) return;
  const seq = (svc.db.prepare('SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM notifications').get() as { n: number }).n;
  svc.db
    .prepare('INSERT INTO notifications (id, seq, user_id, type_id, type, payload, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)')
    .run(id, seq, recipientId, typeId, NOTIFICATION_TYPES[typeId], JSON.stringify(payload), at);
}
