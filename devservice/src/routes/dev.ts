import type { Hono } from 'hono';
import { HttpError, ok } from '../http/envelope.ts';
import { BODY_LIMITS, bodyFields, Fields, queryFields, readJsonObject, readRawBody } from '../http/input.ts';
import { issueToken } from '../http/auth.ts';
import { type HeldRequests, randomToken, sha256, type Service, type TestControls } from '../service.ts';
import { createUser, EMAIL_PATTERN, meResult } from './accounts.ts';
import { currentUserJson, type UserRow } from '../records.ts';
import { groupChannel } from './chat.ts';

interface MailRow {
  id: number;
  email: string;
  code: string;
  link: string;
  created_at: string;
}

const escapeHtml = (s: string) => s.replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);

/**
 * The sign-in as a link for the desktop program, which it maps to its own /magic-link/consume
 * screen. The browser hands it over once `make install-desktop-entry` has registered the scheme.
 */
export const appLink = (code: string, email: string) =>
  `quillmere://magic-link/consume?code=${encodeURIComponent(code)}&email=${encodeURIComponent(email)}`;

const MAILBOX_STYLE = `body{font:14px system-ui,sans-serif;margin:2rem;color:#222}table{border-collapse:collapse;width:100%}
td,th{padding:.4rem .6rem;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}code{font-size:15px}
a{color:#7a5a00;word-break:break-all}a.app{white-space:nowrap;word-break:normal}`;

/** The mailbox of sign-in links: JSON at /dev/mailbox.json (or /dev/mailbox with Accept: application/json), a page at /dev/mailbox. */
export function registerMailbox(app: Hono, svc: Service): void {
  const list = (email: string | undefined, limit: number): MailRow[] =>
    email
      ? (svc.db.prepare('SELECT * FROM mailbox WHERE email = ? ORDER BY id DESC LIMIT ?').all(email, limit) as MailRow[])
      : (svc.db.prepare('SELECT * FROM mailbox ORDER BY id DESC LIMIT ?').all(limit) as MailRow[]);

  const json = (rows: MailRow[]) =>
    rows.map((r) => ({ email: r.email, code: r.code, link: r.link, app_link: appLink(r.code, r.email), sent_at: r.created_at }));

  app.get('/dev/mailbox.json', (c) => {
    const q = queryFields(c);
    const email = q.str('email', { max: 255 }) ?? undefined;
    q.done();
    return ok(c, json(list(email, 50)));
  });

  app.get('/dev/mailbox/latest', (c) => {
    const q = queryFields(c);
    const email = q.str('email', { required: true, max: 255 });
    q.done();
    const [row] = list(email, 1);
    if (!row) throw new HttpError(404, `No sign-in link has been sent to ${email}.`);
    return ok(c, json([row])[0]);
  });

  app.get('/dev/mailbox', (c) => {
    const q = queryFields(c);
    const email = q.str('email', { max: 255 }) ?? undefined;
    q.done();
    const rows = list(email, 50);
    if ((c.req.header('accept') ?? '').includes('application/json')) return ok(c, json(rows));
    // Every value below comes from a request: escaped in text and in attributes alike.
    const items = rows
      .map(
        (r) => `<tr><td>${escapeHtml(r.created_at.replace('T', ' ').slice(0, 19))}</td>
  <td><a href="${escapeHtml(`?email=${encodeURIComponent(r.email)}`)}">${escapeHtml(r.email)}</a></td>
  <td><code>${escapeHtml(r.code)}</code></td>
  <td><a href="${escapeHtml(r.link)}">${escapeHtml(r.link)}</a></td>
  <td><a class="app" href="${escapeHtml(appLink(r.code, r.email))}">Open in Quillmere</a></td></tr>`,
      )
      .join('\n');
    return c.html(`<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Quillmere dev mailbox</title>
<meta http-equiv="refresh" content="5">
<style>${MAILBOX_STYLE}</style></head>
<body><h1>Sign-in links</h1>
<p>Every sign-in link the devservice "sends" lands here (newest first; the page refreshes every 5 seconds).${email ? ` Showing <b>${escapeHtml(email)}</b> — <a href="/dev/mailbox">all addresses</a>.` : ''}</p>
<p>To sign in to the desktop program, paste the link or just its code into its sign-in screen, or click
<b>Open in Quillmere</b> (this needs <code>make install-desktop-entry</code> once). The link itself opens in this browser: the web build, when there is one.</p>
<table><thead><tr><th>Sent (UTC)</th><th>To</th><th>Code</th><th>Link (web build)</th><th>Desktop program</th></tr></thead><tbody>
${items || '<tr><td colspan="5">No links yet. Request one from the sign-in screen.</td></tr>'}
</tbody></table></body></html>`);
  });
}

const AS_METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'];

/** A path with "*" for one segment and "**" for any rest of it. */
function pathPattern(path: string): { source: string; pattern: RegExp } {
  const source = path.replace(/^\/?/, '/');
  const pattern = new RegExp(
    '^' + source.split(/(\*\*|\*)/).map((part) => (part === '**' ? '.*' : part === '*' ? '[^/]+' : part.replace(/[.+?^${}()|[\]\\]/g, '\\$&'))).join('') + '$',
  );
  return { source, pattern };
}

/** The messages members post to chat groups. */
const CHAT_POSTS = { path: '/api/chat-groups/*/messages', method: 'POST' };

/** Lets every request a hold caught go, unanswered, and drops the hold. */
function lift(controls: TestControls, hold: HeldRequests): void {
  controls.holds.splice(controls.holds.indexOf(hold), 1);
  for (const letGo of [...hold.waiting]) letGo();
}

/** Switches for tests: only present when the service was started with test controls. */
export function registerTestControls(app: Hono, svc: Service): void {
  const controls = svc.testControls!;

  app.post('/dev/test/latency', async (c) => {
    const f = await bodyFields(c);
    const ms = f.int('ms', { required: true, min: 0, max: 60_000 });
    f.done();
    controls.latencyMs = ms;
    return ok(c, { ms });
  });

  app.post('/dev/test/fail', async (c) => {
    const f = await bodyFields(c);
    const path = f.str('path', { required: true, max: 300 });
    const method = f.str('method', { max: 10 })?.toUpperCase() ?? null;
    const status = f.int('status', { required: true, min: 400, max: 599 });
    const count = f.int('count', { min: 1, max: 1000 }) ?? 1;
    const message = f.str('message', { max: 300 }) ?? 'Simulated failure.';
    f.done();
    const { source, pattern } = pathPattern(path);
    controls.failures.push({ method, pattern, source, status, remaining: count, message });
    return ok(c, { path: source, method, status, count });
  });

  /**
   * Holds requests without handling or answering them, as a service that took a request and
   * went quiet: { path (as for /dev/test/fail) or chat_posts: true, method, on }. Lifting a hold
   * lets the held requests go with a 503; none of them is ever stored. GET tells what is held.
   */
  app.post('/dev/test/hold', async (c) => {
    const f = await bodyFields(c);
    const chatPosts = f.flag('chat_posts') ?? false;
    const path = f.str('path', { required: !chatPosts, max: 300 });
    const method = f.str('method', { max: 10 })?.toUpperCase() ?? null;
    const on = f.flag('on') ?? true;
    f.done();
    const { source, pattern } = pathPattern(chatPosts ? CHAT_POSTS.path : path!);
    const wanted = chatPosts ? CHAT_POSTS.method : method;
    const existing = controls.holds.find((h) => h.source === source && h.method === wanted);
    if (on && !existing) controls.holds.push({ method: wanted, pattern, source, waiting: new Set(), caught: 0 });
    if (!on && existing) lift(controls, existing);
    return ok(c, { path: source, method: wanted, on });
  });

  app.get('/dev/test/hold', (c) =>
    ok(
      c,
      controls.holds.map((h) => ({ path: h.source, method: h.method, waiting: h.waiting.size, caught: h.caught })),
    ),
  );

  app.post('/dev/test/reset', (c) => {
    controls.latencyMs = 0;
    controls.failures.length = 0;
    for (const hold of [...controls.holds]) lift(controls, hold);
    svc.realtime.refuseCode = null;
    svc.clock.offsetMs = 0;
    return ok(c, null);
  });

  app.post('/dev/test/sockets/drop', (c) => ok(c, { dropped: svc.realtime.dropAll() }));

  app.post('/dev/test/sockets/refuse', async (c) => {
    const f = await bodyFields(c);
    const refuse = f.flag('refuse') ?? true;
    const code = f.int('code', { min: 4000, max: 4399 }) ?? 4100;
    f.done();
    svc.realtime.refuseCode = refuse ? code : null;
    return ok(c, { refuse, code: svc.realtime.refuseCode });
  });

  app.post('/dev/test/clock', async (c) => {
    const f = await bodyFields(c);
    const advance = f.int('advance_ms', { required: true, min: 0, max: 365 * 24 * 3600_000 });
    f.done();
    svc.clock.offsetMs += advance;
    return ok(c, { now: svc.clock.iso() });
  });

  /** Signs a member in without a mail round trip (creating the account when needed). */
  app.post('/dev/test/sign-in', async (c) => {
    const f = await bodyFields(c);
    const email = f.str('email', { required: true, max: 255, pattern: EMAIL_PATTERN });
    f.done();
    let user = svc.db.prepare('SELECT * FROM users WHERE email = ?').get(email) as UserRow | undefined;
    if (!user) user = createUser(svc, email.toLowerCase());
    const token = randomToken();
    issueToken(svc, user.id, token);
    return ok(c, { user: currentUserJson(svc, user), token, unread_count: meResult(svc, user.id).unread_count });
  });

  /**
   * Runs one API request as another member: POST /dev/test/as/<user id>/<api path>
   * with the request's own method carried in X-Method (default POST) and its body.
   */
  app.all('/dev/test/as/:userId{[0-9]+}/*', async (c) => {
    const userId = Number(c.req.param('userId'));
    const user = svc.db.prepare('SELECT * FROM users WHERE id = ?').get(userId) as UserRow | undefined;
    if (!user) throw new HttpError(404, 'Member not found.');
    // The raw path keeps its escapes, so the inner request is addressed exactly as this one was.
    const url = new URL(c.req.url);
    const rest = url.pathname.replace(/^\/dev\/test\/as\/\d+\//, '');
    if (!rest.startsWith('api/')) throw new HttpError(422, 'Only api/ requests can be made on behalf of a member.');
    const method = (c.req.header('x-method') ?? c.req.method).toUpperCase();
    if (!AS_METHODS.includes(method)) throw new HttpError(422, 'The X-Method header must name GET, POST, PUT, PATCH or DELETE.');
    const body = method === 'GET' || c.req.method === 'GET' || c.req.method === 'HEAD' ? undefined : await readRawBody(c, BODY_LIMITS.post);
    const token = randomToken();
    issueToken(svc, user.id, token);
    const headers = new Headers({ authorization: `Bearer ${token}`, accept: 'application/json' });
    if (body?.length) headers.set('content-type', 'application/json');
    const socketId = c.req.header('x-socket-id');
    if (socketId) headers.set('x-socket-id', socketId);
    try {
      return await app.request(`/${rest}${url.search}`, { method, headers, body: body?.length ? new Uint8Array(body) : undefined });
    } finally {
      svc.db.prepare('DELETE FROM tokens WHERE token_hash = ?').run(sha256(token));
    }
  });

  /** Sends a raw event on a group channel, as if the service had. */
  app.post('/dev/test/broadcast', async (c) => {
    const raw = await readJsonObject(c, BODY_LIMITS.text);
    const f = new Fields(raw);
    const groupId = f.int('group_id', { min: 1 });
    const channel = f.str('channel', { max: 164 }) ?? (groupId ? groupChannel(groupId) : undefined);
    const event = f.str('event', { required: true, max: 100 });
    if (!channel) f.fail('channel', 'The channel or group id field is required.');
    f.done();
    const sent = svc.realtime.broadcast(channel!, event, raw.data ?? {}, f.str('except_socket_id') ?? null);
    return ok(c, { sent });
  });
}
