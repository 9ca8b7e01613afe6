import type { Hono } from 'hono';
import { randomInt } from 'node:crypto';
import { HttpError, ok, validationError } from '../http/envelope.ts';
import { BODY_LIMITS, bodyFields } from '../http/input.ts';
import { issueToken, requireUser } from '../http/auth.ts';
import { randomToken, sha256, type Service } from '../service.ts';
import { currentUserJson, NOTIFY_KEYS, type UserRow } from '../records.ts';
import { DEFAULTS } from '../config.ts';
import { isStoredFile } from './uploads.ts';

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const LINKS_PER_WINDOW = 20;
const LINK_WINDOW_MS = 10 * 60_000;

function newCode(): string {
  let code = '';
  for (let i = 0; i < 10; i++) code += CODE_ALPHABET[randomInt(CODE_ALPHABET.length)];
  return code;
}

const normaliseCode = (code: string) => code.trim().toUpperCase();

export function unreadInboxCount(svc: Service, userId: number): number {
  return (svc.db.prepare('SELECT COUNT(*) AS n FROM notifications WHERE user_id = ? AND read_at IS NULL').get(userId) as { n: number }).n;
}

export function meResult(svc: Service, userId: number) {
  const user = svc.db.prepare('SELECT * FROM users WHERE id = ?').get(userId) as UserRow;
  return { user: currentUserJson(svc, user), unread_count: unreadInboxCount(svc, userId) };
}

/** Creates a member and joins them to every open chat group. */
export function createUser(svc: Service, email: string): UserRow {
  const now = svc.clock.iso();
  const info = svc.db.prepare('INSERT INTO users (email, created_at, updated_at) VALUES (?, ?, ?)').run(email, now, now);
  const id = Number(info.lastInsertRowid);
  svc.db
    .prepare(
      `INSERT INTO group_members (group_id, user_id, last_read_id)
       SELECT g.id, ?, COALESCE((SELECT MAX(id) FROM messages WHERE group_id = g.id), 0) FROM chat_groups g WHERE g.locked = 0`,
    )
    .run(id);
  return svc.db.prepare('SELECT * FROM users WHERE id = ?').get(id) as UserRow;
}

/** Issues a sign-in code for an address and puts the link in the mailbox. */
export function sendSignInLink(svc: Service, email: string): { code: string; link: string } {
  const code = newCode();
  const now = svc.clock.now();
  svc.db
    .prepare('INSERT INTO sign_in_codes (email, code_hash, expires_at) VALUES (?, ?, ?)')
    .run(email, sha256(code), now + DEFAULTS.signInCodeMinutes * 60_000);
  const link = `${svc.origin()}/magic-link/consume?code=${encodeURIComponent(code)}&email=${encodeURIComponent(email)}`;
  svc.db.prepare('INSERT INTO mailbox (email, code, link, created_at) VALUES (?, ?, ?, ?)').run(email, code, link, svc.clock.iso(now));
  svc.log(JSON.stringify({ event: 'sign-in-link', email, link }));
  return { code, link };
}

export function registerAccounts(app: Hono, svc: Service): void {
  app.post('/api/auth/send-magic-link', async (c) => {
    const f = await bodyFields(c, BODY_LIMITS.small);
    const email = f.str('email', { required: true, max: 255, pattern: EMAIL_PATTERN, patternMessage: 'The email field must be a valid email address.' });
    f.done();
    const recent = svc.db
      .prepare('SELECT COUNT(*) AS n FROM mailbox WHERE email = ? AND created_at > ?')
      .get(email, svc.clock.iso(svc.clock.now() - LINK_WINDOW_MS)) as { n: number };
    if (recent.n >= LINKS_PER_WINDOW) {
      throw new HttpError(429, 'Too many sign-in links requested. Try again in a few minutes.');
    }
    sendSignInLink(svc, email);
    return ok(c, null, 'We have emailed you a sign-in link.');
  });

  app.post('/api/auth/swap-code-for-token', async (c) => {
    const f = await bodyFields(c, BODY_LIMITS.small);
    const email = f.str('email', { required: true, max: 255, pattern: EMAIL_PATTERN, patternMessage: 'The email field must be a valid email address.' });
    const code = f.str('code', { required: true, max: 2048 });
    f.done();
    const now = svc.clock.now();
    const row = svc.db
      .prepare('SELECT * FROM sign_in_codes WHERE email = ? AND code_hash = ? ORDER BY id DESC LIMIT 1')
      .get(email, sha256(normaliseCode(code))) as
      | { id: number; expires_at: number; used_at: number | null; failed_attempts: number }
      | undefined;
    const refuse = (message: string) => validationError({ code: [message] });
    if (!row || row.failed_attempts >= DEFAULTS.signInMaxAttempts) {
      // Wrong guesses count against every live code of the address.
      svc.db.prepare('UPDATE sign_in_codes SET failed_attempts = failed_attempts + 1 WHERE email = ? AND used_at IS NULL').run(email);
      throw refuse('This sign-in code is invalid. Request a new link and try again.');
    }
    if (row.used_at !== null) throw refuse('This sign-in code has already been used. Request a new link.');
    if (row.expires_at <= now) throw refuse('This sign-in code has expired. Request a new link.');

    const result = svc.db.transaction(() => {
      const claimed = svc.db.prepare('UPDATE sign_in_codes SET used_at = ? WHERE id = ? AND used_at IS NULL').run(now, row.id);
      if (claimed.changes !== 1) return null;
      let user = svc.db.prepare('SELECT * FROM users WHERE email = ?').get(email) as UserRow | undefined;
      if (!user) user = createUser(svc, email.toLowerCase());
      const token = randomToken();
      issueToken(svc, user.id, token);
      return { user: currentUserJson(svc, user), token };
    })();
    if (!result) throw refuse('This sign-in code has already been used. Request a new link.');
    return ok(c, result, 'Signed in.');
  });

  app.get('/api/users', (c) => {
    const user = requireUser(c, svc);
    return ok(c, meResult(svc, user.id));
  });

  app.patch('/api/users', async (c) => {
    const user = requireUser(c, svc);
    const f = await bodyFields(c, BODY_LIMITS.text);
    const changes: Record<string, string | number | null> = {};
    const name = f.str('name', { max: 255 });
    if (f.has('name')) {
      if (name === '' || name === undefined) {
        if (!f.errors.name) f.fail('name', 'The name field is required.');
      } else changes.name = name;
    }
    const texts: [string, number, RegExp?][] = [
      ['mobile_number', 20, /^[+\d][\d\s()\-.]*$/],
      ['job_title', 255],
      ['company', 255],
      ['location', 255],
      ['bio', 500],
    ];
    for (const [key, max, pattern] of texts) {
      if (!f.has(key)) continue;
      const value = f.str(key, { max, nullable: true });
      if (value === undefined) continue;
      if (value && pattern && !pattern.test(value)) {
        f.fail(key, `The ${key.replace(/_/g, ' ')} field format is invalid.`);
        continue;
      }
      changes[key] = value === '' ? null : value;
    }
    if (f.has('profile_image')) {
      const path = f.str('profile_image', { nullable: true, max: 512 });
      if (path && !isStoredFile(svc, path, 'image', user.id)) f.fail('profile_image', 'The profile image must be an uploaded picture.');
      else if (path !== undefined) changes.profile_image = path || null;
    }
    for (const key of ['accept_terms_and_privacy', ...NOTIFY_KEYS]) {
      const value = f.flag(key);
      if (value !== undefined) changes[key] = value ? 1 : 0;
    }
    f.done();
    const keys = Object.keys(changes);
    if (keys.length > 0) {
      // Column names come from the fixed lists above, never from the request.
      const sets = keys.map((k) => `${k} = @${k}`).join(', ');
      svc.db.prepare(`UPDATE users SET ${sets}, updated_at = @updated_at WHERE id = @id`).run({ ...changes, updated_at: svc.clock.iso(), id: user.id });
    }
    return ok(c, meResult(svc, user.id), 'Profile updated.');
  });

  app.delete('/api/user', (c) => {
    const user = requireUser(c, svc);
    svc.db.transaction(() => {
      svc.db.prepare('DELETE FROM users WHERE id = ?').run(user.id);
      svc.db.prepare('DELETE FROM sign_in_codes WHERE email = ?').run(user.email);
    })();
    return ok(c, null, 'Your account has been deleted.');
  });

  app.get('/api/faqs', (c) => {
    requireUser(c, svc);
    const rows = svc.db.prepare('SELECT id, "order", question, answer FROM faqs ORDER BY "order", id').all();
    return ok(c, rows);
  });
}
