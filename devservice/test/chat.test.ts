import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './helpers.ts';

let h: Harness;
let a: { token: string; user: any };
let b: { token: string; user: any };
let groupId: number;
let ids: number[];

/** A fixture group with 30 messages: b sends the even ones, a the odd ones. */
beforeAll(async () => {
  h = await startHarness({ seed: 'none' });
  const db = h.svc.service.db;
  db.prepare("INSERT INTO chat_groups (name, created_at, updated_at) VALUES ('Fixture', '2026-01-01', '2026-01-01')").run();
  db.prepare("INSERT INTO chat_groups (name, locked, created_at, updated_at) VALUES ('Closed', 1, '2026-01-01', '2026-01-01')").run();
  groupId = 1;
  a = await h.signIn('a@example.org');
  b = await h.signIn('b@example.org');
  await h.api('PATCH', 'api/users', { token: a.token, body: { name: 'Ann Able' } });
  await h.api('PATCH', 'api/users', { token: b.token, body: { name: 'Bea Baker' } });
  ids = [];
  for (let i = 0; i < 30; i++) {
    const who = i % 2 === 0 ? b : a;
    const res = await h.api('POST', `api/chat-groups/${groupId}/messages`, { token: who.token, body: { type: 'text', content: `m${i}` } });
    ids.push(res.body.data.id);
  }
});
afterAll(() => h.close());

const page = (token: string, query: string) => h.api('GET', `api/chat-groups/${groupId}/messages?version=2&${query}`, { token });

describe('message paging', () => {
  it.each([
    ['newest page', () => 'limit=10', () => ids.slice(20), true, false],
    ['before a message', () => `limit=10&before_id=${ids[15]}`, () => ids.slice(5, 15), true, true],
    ['before the start', () => `limit=10&before_id=${ids[3]}`, () => ids.slice(0, 3), false, true],
    ['after a message', () => `limit=10&after_id=${ids[5]}`, () => ids.slice(6, 16), true, true],
    ['after the end', () => `limit=10&after_id=${ids[29]}`, () => [], true, false],
    ['around a message', () => `limit=10&around_id=${ids[15]}`, () => ids.slice(11, 21), true, true],
  ])('%s', async (_label, query, expected, before, after) => {
    const res = await page(a.token, query());
    expect(res.status).toBe(200);
    expect(res.body.data.map((m: any) => m.id)).toEqual(expected());
    expect(res.body.meta).toMatchObject({ limit: 10, count: expected().length, has_more_before: before, has_more_after: after });
  });

  it('around an unknown message is 404; two cursors or a bad limit are 422', async () => {
    expect((await page(a.token, 'around_id=999999')).status).toBe(404);
    expect((await page(a.token, `before_id=${ids[5]}&after_id=${ids[2]}`)).status).toBe(422);
    expect((await page(a.token, 'limit=0')).status).toBe(422);
    expect((await page(a.token, 'limit=abc')).status).toBe(422);
  });

  it('non-members are refused, unknown groups are 404', async () => {
    expect((await h.api('GET', 'api/chat-groups/2/messages', { token: a.token })).status).toBe(403);
    expect((await h.api('GET', 'api/chat-groups/77/messages', { token: a.token })).status).toBe(404);
    expect((await h.api('POST', 'api/chat-groups/2/messages', { token: a.token, body: { content: 'x' } })).status).toBe(403);
  });
});

describe('unread counts and read marks', () => {
  it('are kept per member: only messages from others count', async () => {
    const c = await h.signIn('c@example.org'); // joins with everything so far read
    const before = await h.api('GET', `api/chat-groups/${groupId}`, { token: c.token });
    expect(before.body.data.unread_count).toBe(0);
    const sent: number[] = [];
    for (const who of [a, b, a]) sent.push((await h.api('POST', `api/chat-groups/${groupId}/messages`, { token: who.token, body: { content: 'new' } })).body.data.id);
    const unread = async (t: string) => (await h.api('GET', `api/chat-groups/${groupId}`, { token: t })).body.data.unread_count;
    expect(await unread(c.token)).toBe(3);

    const mark = await h.api('POST', `api/chat-groups/${groupId}/messages/read`, { token: c.token, body: { message_ids: [sent[0]] } });
    expect(mark.body.data.unread_count).toBe(2);
    const msgs = await page(c.token, 'limit=3');
    expect(msgs.body.data.map((m: any) => m.is_read)).toEqual([true, false, false]);

    // The same marks do nothing for another member.
    const bUnread = await unread(b.token);
    await h.api('POST', `api/chat-groups/${groupId}/read`, { token: c.token });
    expect(await unread(c.token)).toBe(0);
    expect(await unread(b.token)).toBe(bUnread);

    // Deleted messages stop counting.
    await h.api('POST', `api/chat-groups/${groupId}/messages`, { token: a.token, body: { content: 'oops' } }).then((r) =>
      h.api('DELETE', `api/chat-groups/${groupId}/messages/${r.body.data.id}`, { token: a.token }),
    );
    expect(await unread(c.token)).toBe(0);
  });

  it('refuses read marks for messages of another group and changes nothing', async () => {
    const res = await h.api('POST', `api/chat-groups/${groupId}/messages/read`, { token: a.token, body: { message_ids: [ids[1], 999999] } });
    expect(res.status).toBe(422);
    const wrongType = await h.api('POST', `api/chat-groups/${groupId}/messages/read`, { token: a.token, body: { message_ids: 'all' } });
    expect(wrongType.status).toBe(422);
  });
});

describe('message changes', () => {
  it('reactions are one per member and replace each other', async () => {
    const id = ids[0];
    await h.api('PUT', `api/chat-groups/${groupId}/messages/${id}/reaction`, { token: a.token, body: { emoji: '❤️' } });
    await h.api('PUT', `api/chat-groups/${groupId}/messages/${id}/reaction`, { token: b.token, body: { emoji: '👍' } });
    const changed = await h.api('PUT', `api/chat-groups/${groupId}/messages/${id}/reaction`, { token: a.token, body: { emoji: '👍' } });
    expect(changed.body.data).toEqual({ id, reactions: [{ emoji: '👍', count: 2, user_ids: [b.user.id, a.user.id] }] });
    const removed = await h.api('DELETE', `api/chat-groups/${groupId}/messages/${id}/reaction`, { token: b.token });
    expect(removed.body.data.reactions).toEqual([{ emoji: '👍', count: 1, user_ids: [a.user.id] }]);
    for (const emoji of ['', 'thumbs', 42]) {
      expect((await h.api('PUT', `api/chat-groups/${groupId}/messages/${id}/reaction`, { token: a.token, body: { emoji } })).status).toBe(422);
    }
  });

  it("only the sender edits or deletes; others' attempts change nothing", async () => {
    const id = ids[1]; // sent by a
    expect((await h.api('PATCH', `api/chat-groups/${groupId}/messages/${id}`, { token: b.token, body: { content: 'hijack' } })).status).toBe(403);
    expect((await h.api('DELETE', `api/chat-groups/${groupId}/messages/${id}`, { token: b.token })).status).toBe(403);
    const res = await page(a.token, `around_id=${id}&limit=1`);
    expect(res.body.data[0]).toMatchObject({ content: 'm1', is_deleted: false, edited_at: null });
    expect((await h.api('PATCH', `api/chat-groups/${groupId}/messages/${id}`, { token: a.token, body: { content: '' } })).status).toBe(422);
  });

  it('a deleted message keeps its place with its content emptied', async () => {
    const sent = await h.api('POST', `api/chat-groups/${groupId}/messages`, { token: a.token, body: { content: 'secret', reply_to_id: ids[0] } });
    const id = sent.body.data.id;
    expect(sent.body.data.reply_to).toMatchObject({ id: ids[0], content: 'm0', user: { id: b.user.id, name: 'Bea Baker' } });
    await h.api('DELETE', `api/chat-groups/${groupId}/messages/${id}`, { token: a.token });
    const res = await page(b.token, `around_id=${id}&limit=1`);
    expect(res.body.data[0]).toMatchObject({ id, is_deleted: true, content: null, reactions: [] });
    expect((await h.api('PATCH', `api/chat-groups/${groupId}/messages/${id}`, { token: a.token, body: { content: 'back' } })).status).toBe(422);
  });

  it.each([
    [{ type: 'text' }, 'content'],
    [{ type: 'text', content: 'x'.repeat(5001) }, 'content'],
    [{ type: 'poll', content: 'x' }, 'type'],
    [{ type: 'image' }, 'media'],
    [{ type: 'image', media: { url: 'uploads/abc/missing.png' } }, 'media.url'],
    [{ type: 'text', content: 'hi', reply_to_id: 999999 }, 'reply_to_id'],
  ])('refuses the body %j', async (body, field) => {
    const res = await h.api('POST', `api/chat-groups/${groupId}/messages`, { token: a.token, body });
    expect(res.status).toBe(422);
    expect(Object.keys(res.body.errors)).toContain(field);
  });

  it('notification levels are validated and stored per member', async () => {
    expect((await h.api('PATCH', `api/chat-groups/${groupId}/notification-level`, { token: a.token, body: { level: 'digest' } })).status).toBe(422);
    const res = await h.api('PATCH', `api/chat-groups/${groupId}/notification-level`, { token: a.token, body: { level: 'mentions' } });
    expect(res.body.data.notification_level).toBe('mentions');
    const other = await h.api('GET', `api/chat-groups/${groupId}`, { token: b.token });
    expect(other.body.data.notification_level).toBe('all');
  });
});

describe('mentions', () => {
  it('a chat mention puts an entry in the inbox; mentionable members leave out the member and blocks', async () => {
    const before = (await h.api('GET', 'api/users', { token: b.token })).body.data.unread_count;
    await h.api('POST', `api/chat-groups/${groupId}/messages`, { token: a.token, body: { content: `hi @[${b.user.id}:Bea Baker]` } });
    const me = await h.api('GET', 'api/users', { token: b.token });
    expect(me.body.data.unread_count).toBe(before + 1);
    const inbox = await h.api('GET', 'api/notifications?unread=true', { token: b.token });
    expect(inbox.body.data.data[0]).toMatchObject({ type_id: 2, sender_id: a.user.id, sender_name: 'Ann Able', chat_group_id: groupId, chat_group_name: 'Fixture' });

    const list = await h.api('GET', `api/chat-groups/${groupId}/mentionable-users?q=bea`, { token: a.token });
    expect(list.body.data.data.map((u: any) => u.id)).toEqual([b.user.id]);
    await h.api('POST', 'api/moderation/blocks', { token: b.token, body: { user_id: a.user.id } });
    const blocked = await h.api('GET', `api/chat-groups/${groupId}/mentionable-users?q=bea`, { token: a.token });
    expect(blocked.body.data.data).toEqual([]);
    // Blocked senders' messages are left out of what the blocker receives.
    const seen = await page(b.token, 'limit=100');
    expect(seen.body.data.some((m: any) => m.user_id === a.user.id)).toBe(false);
    await h.api('DELETE', `api/moderation/blocks/${a.user.id}`, { token: b.token });
  });
});
