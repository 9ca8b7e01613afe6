import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import type Pusher from 'pusher-js';
import { collect, connected, pusherClient, sleep, startHarness, subscribed, waitFor, type Harness } from './helpers.ts';

let h: Harness;
let token: string;
const clients: Pusher[] = [];
const client = (opts?: { token?: string }) => {
  const p = pusherClient(h, opts);
  clients.push(p);
  return p;
};

beforeAll(async () => {
  h = await startHarness({ seed: 'demo' });
  token = (await h.signIn('demo@quillmere.test')).token;
});
afterEach(() => {
  while (clients.length) clients.pop()!.disconnect();
});
afterAll(() => h.close());

/** A raw socket that records every frame. */
async function rawSocket(path = `/app/${h.svc.realtime.key}?protocol=7&client=test&version=1`) {
  const ws = new WebSocket(`ws://127.0.0.1:${h.svc.port}${path}`);
  const frames: any[] = [];
  const closed = new Promise<number>((r) => ws.on('close', (code) => r(code)));
  ws.on('message', (d) => frames.push(JSON.parse(d.toString())));
  await new Promise((r, j) => {
    ws.on('open', r);
    ws.on('error', j);
  });
  return { ws, frames, closed };
}

describe('protocol', () => {
  it('announces a socket id and activity timeout, and answers ping with pong', async () => {
    const s = await rawSocket();
    await waitFor(() => s.frames.length >= 1);
    expect(s.frames[0].event).toBe('pusher:connection_established');
    const data = JSON.parse(s.frames[0].data);
    expect(data.socket_id).toMatch(/^\d+\.\d+$/);
    expect(data.activity_timeout).toBeGreaterThan(0);
    s.ws.send(JSON.stringify({ event: 'pusher:ping', data: {} }));
    await waitFor(() => s.frames.find((f) => f.event === 'pusher:pong'));
    s.ws.close();
  });

  it('refuses an unknown application key with 4001', async () => {
    const s = await rawSocket('/app/wrongkey0000000000000?protocol=7');
    expect(await s.closed).toBe(4001);
    expect(s.frames[0]).toMatchObject({ event: 'pusher:error', data: { code: 4001 } });
  });

  it('survives garbage frames and abrupt disconnects, and keeps serving others', async () => {
    const s = await rawSocket();
    s.ws.send('not json at all');
    s.ws.send(JSON.stringify({ no: 'event' }));
    s.ws.send(Buffer.from([0, 1, 2, 3]));
    s.ws.send(JSON.stringify({ event: 'pusher:subscribe', data: { channel: 'bad channel name!' } }));
    await waitFor(() => s.frames.filter((f) => f.event === 'pusher:error').length >= 4);
    s.ws.terminate();
    const p = client();
    const channel = await subscribed(p, 'App.Models.Group.1');
    const got = collect(channel, 'typing');
    await h.api('POST', 'api/chat-groups/1/typing', { token });
    await waitFor(() => got.length === 1);
  });

  it('subscribing to a private channel needs a valid signature', async () => {
    const s = await rawSocket();
    await waitFor(() => s.frames.length >= 1);
    s.ws.send(JSON.stringify({ event: 'pusher:subscribe', data: { channel: 'private-App.Models.Group.1', auth: 'quillmeredevkey00001:forged' } }));
    await waitFor(() => s.frames.find((f) => f.event === 'pusher:subscription_error'));
    s.ws.close();
  });
});

describe('broadcasting/auth', () => {
  it('signs private group channels for members, and pusher-js joins with it', async () => {
    const p = client({ token });
    await subscribed(p, 'private-App.Models.Group.1');
    const socketId = await connected(p);
    const res = await h.api('POST', 'broadcasting/auth', { token, body: { socket_id: socketId, channel_name: 'private-App.Models.Group.1' } });
    expect(res.status).toBe(200);
    expect(res.body.auth).toMatch(/^quillmeredevkey00001:[0-9a-f]{64}$/);
  });

  it.each([
    ['a group the member is not in', 'private-App.Models.Group.8', 403],
    ["another member's channel", 'private-App.Models.User.2', 403],
    ['an unknown channel', 'private-anything', 403],
  ])('refuses %s', async (_label, channel, status) => {
    const { token: outsider } = await h.signIn('outsider@example.org');
    const res = await h.api('POST', 'broadcasting/auth', { token: outsider, body: { socket_id: '1.2', channel_name: channel } });
    expect(res.status).toBe(status);
  });

  it('needs a token and a well-formed socket id', async () => {
    expect((await h.api('POST', 'broadcasting/auth', { body: { socket_id: '1.2', channel_name: 'private-App.Models.Group.1' } })).status).toBe(401);
    expect((await h.api('POST', 'broadcasting/auth', { token, body: { socket_id: 'x', channel_name: 'private-App.Models.Group.1' } })).status).toBe(422);
  });
});

describe('chat broadcasts', () => {
  it('delivers every chat change to subscribers except the socket named in X-Socket-ID', async () => {
    const other = await h.signIn('ann.lee.too@example.org');
    const watcher = client();
    const sender = client();
    const [wChannel, sChannel] = await Promise.all([subscribed(watcher, 'App.Models.Group.1'), subscribed(sender, 'App.Models.Group.1')]);
    const senderSocket = await connected(sender);
    const events = ['message-created', 'message-updated', 'message-deleted', 'message-reactions', 'typing'];
    const seen: Record<string, any[]> = Object.fromEntries(events.map((e) => [e, collect(wChannel, e)]));
    const echoed = events.map((e) => collect(sChannel, e));
    const headers = { 'X-Socket-ID': senderSocket };

    const sent = await h.api('POST', 'api/chat-groups/1/messages', { token, headers, body: { type: 'text', content: 'hello @[2:Priya Sharma]' } });
    expect(sent.status).toBe(201);
    const id = sent.body.data.id;
    await h.api('PATCH', `api/chat-groups/1/messages/${id}`, { token, headers, body: { content: 'hello again' } });
    await h.api('PUT', `api/chat-groups/1/messages/${id}/reaction`, { token, headers, body: { emoji: '🎉' } });
    await h.api('PUT', `api/chat-groups/1/messages/${id}/reaction`, { token: other.token, body: { emoji: '🎉' } });
    await h.api('POST', 'api/chat-groups/1/typing', { token, headers });
    await h.api('DELETE', `api/chat-groups/1/messages/${id}`, { token, headers });

    await waitFor(() => seen['message-deleted']!.length === 1);
    expect(seen['message-created']![0].message).toMatchObject({ id, chat_group_id: 1, content: 'hello @[2:Priya Sharma]', user: { id: 1 } });
    expect(seen['message-updated']![0].message).toMatchObject({ id, content: 'hello again', edited_at: expect.any(String) });
    expect(seen['message-reactions']!.map((e) => e.reactions)).toEqual([
      [{ emoji: '🎉', count: 1, user_ids: [1] }],
      [{ emoji: '🎉', count: 2, user_ids: [1, other.user.id] }],
    ]);
    expect(seen.typing![0]).toEqual({ user: { id: 1, name: 'Ann Lee' }, chat_group_id: 1 });
    expect(seen['message-deleted']![0]).toEqual({ id, chat_group_id: 1 });
    // The sender's own socket saw only the reaction made by the other member.
    await sleep(100);
    expect(echoed.map((list) => list.length)).toEqual([0, 0, 0, 1, 0]);
  });

  it('a member acting through the test controls reaches everyone, in order', async () => {
    const p = client();
    const channel = await subscribed(p, 'App.Models.Group.3');
    const got = collect(channel, 'message-created');
    for (let i = 0; i < 20; i++) {
      const res = await h.api('POST', 'dev/test/as/5/api/chat-groups/3/messages', { body: { type: 'text', content: `n${i}` } });
      expect(res.status).toBe(201);
    }
    await waitFor(() => got.length === 20);
    expect(got.map((e) => e.message.content)).toEqual(Array.from({ length: 20 }, (_, i) => `n${i}`));
    expect(new Set(got.map((e) => e.message.user.id))).toEqual(new Set([5]));
  });
});

describe('socket switches', () => {
  it('dropping every socket makes pusher-js reconnect with a new id and resubscribe', async () => {
    const p = client();
    const channel = await subscribed(p, 'App.Models.Group.2');
    const first = await connected(p);
    const got = collect(channel, 'typing');
    const dropped = await h.api('POST', 'dev/test/sockets/drop');
    expect(dropped.body.data.dropped).toBeGreaterThan(0);
    await waitFor(() => p.connection.state === 'connected' && p.connection.socket_id !== first, 10_000);
    await waitFor(() => h.svc.service.realtime.subscriberCount('App.Models.Group.2') > 0);
    await h.api('POST', 'api/chat-groups/2/typing', { token });
    await waitFor(() => got.length === 1);
  });

  it('refused sockets get the chosen error code until allowed again', async () => {
    await h.api('POST', 'dev/test/sockets/refuse', { body: { refuse: true, code: 4100 } });
    try {
      const s = await rawSocket();
      expect(await s.closed).toBe(4100);
      expect(s.frames[0]).toMatchObject({ event: 'pusher:error', data: { code: 4100 } });
    } finally {
      await h.api('POST', 'dev/test/sockets/refuse', { body: { refuse: false } });
    }
    const p = client();
    await connected(p);
  });
});
