import type { Context } from 'hono';
import { HttpError } from './envelope.ts';
import { sha256, type Service } from '../service.ts';
import type { UserRow } from '../records.ts';

const cache = new WeakMap<Request, UserRow>();

/** The member named by the bearer token, or a 401. */
export function requireUser(c: Context, svc: Service): UserRow {
  const hit = cache.get(c.req.raw);
  if (hit) return hit;
  const header = c.req.header('authorization') ?? '';
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  if (!match) throw new HttpError(401, 'Unauthenticated.');
  const user = svc.db
    .prepare('SELECT users.* FROM tokens JOIN users ON users.id = tokens.user_id WHERE tokens.token_hash = ?')
    .get(sha256(match[1]!)) as UserRow | undefined;
  if (!user) throw new HttpError(401, 'Unauthenticated.');
  cache.set(c.req.raw, user);
  return user;
}

export function issueToken(svc: Service, userId: number, token: string): void {
  svc.db.prepare('INSERT INTO tokens (token_hash, user_id, created_at) VALUES (?, ?, ?)').run(sha256(token), userId, svc.clock.iso());
}

/** Ids of members this member has blocked. */
export function blockedIds(svc: Service, userId: number): number[] {
  return (svc.db.prepare('SELECT blocked_user_id AS id FROM blocks WHERE user_id = ?').all(userId) as { id: number }[]).map((r) => r.id);
}

/** True when either member has blocked the other. */
export function eitherBlocked(svc: Service, a: number, b: number): boolean {
  return !!svc.db
    .prepare('SELECT 1 FROM blocks WHERE (user_id = ? AND blocked_user_id = ?) OR (user_id = ? AND blocked_user_id = ?)')
    .get(a, b, b, a);
}
