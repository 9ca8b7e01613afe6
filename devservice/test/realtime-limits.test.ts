import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import fc from 'fast-check';
import WebSocket from 'ws';
import { REALTIME_LIMITS } from '../src/realtime/server.ts';
import { startHarness, waitFor, type Harness } from './helpers.ts';

/** A raw socket that records every frame it gets. */
interface Sock {
  ws: WebSocket;
  frames: any[];
  socketId: string;
  closed: Promise<number>;
  send(event: string, data: unknown, channel?: string): void;
  /** Sends a ping and waits for the pong: proves the socket is still served. */
  alive(): Promise<void>;
}

const open: WebSocket[] = [];
afterEach(() => {
  while (open.length) open.pop()!.terminate();
});

async function socket(h: Harness): Promise<Sock> {
  const ws = new WebSocket(`ws://127.0.0.1:${h.svc.port}/app/${h.svc.realtime.key}?protocol=7`);
  open.push(ws);
  const frames: any[] = [];
  const closed = new Promise<number>((r) => ws.on('close', (code) => r(code)));
  ws.on('error', () => {});
  ws.on('message', (d) => frames.push(JSON.parse(d.toString())));
  const first = await waitFor(() => frames.find((f) => f.event === 'pusher:connection_established' || f.event === 'pusher:error'));
  const socketId = first.event === 'pusher:error' ? '' : JSON.parse(first.data).socket_id;
  const s: Sock = {
    ws,
    frames,
    socketId,
    closed,
    send: (event, data, channel) => ws.send(JSON.stringify(channel === undefined ? { event, data } : { event, data, channel })),
    async alive() {
      const before = frames.filter((f) => f.event === 'pusher:pong').length;
      s.send('pusher:ping', {});
      await waitFor(() => frames.filter((f) => f.event === 'pusher:pong').length > before);
    },
  };
  return s;
}

const succeeded = (s: Sock) => s.frames.filter((f) => f.event === 'pusher_internal:subscription_succeeded');
const errors = (s: Sock) => s.frames.filter((f) => f.event === 'pusher:error');

describe('with the default bounds', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness({ seed: 'none' });
  });
  afterAll(() => h.close());

  it('leaves room for a member of every group of the scale seed', () => {
    expect(REALTIME_LIMITS.channelsPerSocket).toBeGreaterThanOrEqual(2 * 200);
  });

  it('refuses channels past the bound with pusher:error, keeps the socket, and frees a place on unsubscribe', async () => {
    const bound = REALTIME_LIMITS.channelsPerSocket;
    const s = await socket(h);
    for (let i = 0; i < bound + 10; i++) s.send('pusher:subscribe', { channel: `App.Models.Group.${i}` });
    await waitFor(() => succeeded(s).length === bound && errors(s).length === 10);
    expect(errors(s)[0].data).toMatchObject({ code: 4300, message: expect.stringContaining(String(bound)) });
    expect(s.frames.filter((f) => f.event === 'pusher:subscription_error').map((f) => f.channel)).toEqual(
      Array.from({ length: 10 }, (_, i) => `App.Models.Group.${bound + i}`),
    );
    // Subscribing again to a channel it has costs nothing.
    s.send('pusher:subscribe', { channel: 'App.Models.Group.0' });
    await waitFor(() => succeeded(s).length === bound + 1);
    await s.alive();
    // Still served on what it holds, and a freed place can be used.
    expect(h.svc.service.realtime.broadcast('App.Models.Group.7', 'typing', { n: 1 })).toBe(1);
    await waitFor(() => s.frames.find((f) => f.event === 'typing' && f.channel === 'App.Models.Group.7'));
    s.send('pusher:unsubscribe', { channel: 'App.Models.Group.3' });
    s.send('pusher:subscribe', { channel: `App.Models.Group.${bound + 100}` });
    await waitFor(() => succeeded(s).some((f) => f.channel === `App.Models.Group.${bound + 100}`));
    expect(h.svc.service.realtime.held()).toMatchObject({ connections: 1, channels: bound, subscriptions: bound });
    s.ws.close();
    await s.closed;
    await waitFor(() => h.svc.service.realtime.held().connections === 0);
    expect(h.svc.service.realtime.held()).toEqual({ connections: 0, channels: 0, subscriptions: 0, presence: 0 });
  });

  it('a message at the frame bound is read; one byte more, whole or in fragments, closes the socket with 1009', async () => {
    const limit = REALTIME_LIMITS.frameBytes;
    const frame = (size: number) => {
      const shell = JSON.stringify({ event: 'pusher:ping', data: '' });
      return JSON.stringify({ event: 'pusher:ping', data: 'x'.repeat(size - shell.length) });
    };
    const fits = await socket(h);
    fits.ws.send(frame(limit));
    await waitFor(() => fits.frames.some((f) => f.event === 'pusher:pong'));

    const whole = await socket(h);
    whole.ws.send(frame(limit + 1));
    expect(await whole.closed).toBe(1009);

    const pieces = await socket(h);
    const text = Buffer.from(frame(limit + 1));
    const half = Math.floor(text.length / 2);
    pieces.ws.send(text.subarray(0, half), { fin: false, binary: false });
    pieces.ws.send(text.subarray(half), { fin: true });
    expect(await pieces.closed).toBe(1009);
    await fits.alive();
  });

  it.each([
    ['a channel name at its bound', 'a'.repeat(164), true],
    ['a channel name one longer', 'a'.repeat(165), false],
    ['an empty channel name', '', false],
    ['a channel name with a space', 'App Models', false],
    ['a channel name that is not text', 42, false],
  ])('%s', async (_label, channel, ok) => {
    const s = await socket(h);
    s.send('pusher:subscribe', { channel });
    if (ok) await waitFor(() => succeeded(s).length === 1);
    else {
      await waitFor(() => errors(s).find((f) => f.data.code === 4009));
      expect(h.svc.service.realtime.held().channels).toBe(0);
    }
    await s.alive();
  });

  it('event names past 200 characters are refused', async () => {
    const s = await socket(h);
    s.send(`client-${'e'.repeat(200)}`, {}, 'private-x');
    await waitFor(() => errors(s).find((f) => /too long/.test(f.data.message)));
    await s.alive();
  });

  it('client events are delivered up to their data bound and refused past it', async () => {
    const channel = 'private-App.Models.Group.1';
    const [a, b] = [await socket(h), await socket(h)];
    for (const s of [a, b]) {
      s.send('pusher:subscribe', { channel, auth: h.svc.service.realtime.authSignature(s.socketId, channel) });
      await waitFor(() => succeeded(s).length === 1);
    }
    const bound = REALTIME_LIMITS.clientEventBytes;
    a.send('client-typing', 'x'.repeat(bound), channel);
    a.send('client-typing', 'y'.repeat(bound + 1), channel);
    a.send('client-typing', { big: 'z'.repeat(bound) }, channel);
    await waitFor(() => errors(a).filter((f) => /too large/.test(f.data.message)).length === 2);
    await a.alive();
    await b.alive();
    const got = b.frames.filter((f) => f.event === 'client-typing');
    expect(got).toHaveLength(1);
    expect(got[0].data).toBe('x'.repeat(bound));
  });

  it('presence data past its bound is refused, and presence is dropped when the socket closes', async () => {
    const channel = 'presence-App.Models.Group.1';
    const s = await socket(h);
    const big = JSON.stringify({ user_id: 1, user_info: { name: 'n'.repeat(REALTIME_LIMITS.channelDataBytes) } });
    s.send('pusher:subscribe', { channel, auth: h.svc.service.realtime.authSignature(s.socketId, channel, big), channel_data: big });
    await waitFor(() => s.frames.find((f) => f.event === 'pusher:subscription_error' && f.data.status === 413));
    const fits = JSON.stringify({ user_id: 1, user_info: { name: 'Ann' } });
    s.send('pusher:subscribe', { channel, auth: h.svc.service.realtime.authSignature(s.socketId, channel, fits), channel_data: fits });
    await waitFor(() => succeeded(s).length === 1);
    expect(h.svc.service.realtime.held()).toMatchObject({ presence: 1, subscriptions: 1 });
    s.ws.terminate();
    await waitFor(() => h.svc.service.realtime.held().connections === 0);
    expect(h.svc.service.realtime.held()).toEqual({ connections: 0, channels: 0, subscriptions: 0, presence: 0 });
  });
});

describe('with small bounds', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness({ seed: 'none', realtimeLimits: { connections: 3, channelsPerSocket: 4, bufferedBytes: 256 * 1024 } });
  });
  afterAll(() => h.close());
  // Sockets of the test before must be gone on the service's side too, or they count against the bound.
  beforeEach(() => waitFor(() => h.svc.service.realtime.held().connections === 0));

  it('refuses sockets past the connection bound with 4100, and takes one again when a place frees', async () => {
    const held = [await socket(h), await socket(h), await socket(h)];
    const over = await socket(h);
    expect(over.frames[0]).toMatchObject({ event: 'pusher:error', data: { code: 4100 } });
    expect(await over.closed).toBe(4100);
    held[0]!.ws.close();
    await held[0]!.closed;
    await waitFor(() => h.svc.service.realtime.held().connections === 2);
    const again = await socket(h);
    expect(again.socketId).toMatch(/^\d+\.\d+$/);
    await held[1]!.alive();
  });

  it('cuts off a socket that stops reading instead of queueing broadcasts for it', async () => {
    const reader = await socket(h);
    const stalled = await socket(h);
    for (const s of [reader, stalled]) {
      s.send('pusher:subscribe', { channel: 'App.Models.Group.1' });
      await waitFor(() => succeeded(s).length === 1);
    }
    stalled.ws.pause();
    const rt = h.svc.service.realtime;
    const payload = { text: 'p'.repeat(60 * 1024) };
    for (let i = 0; i < 2000 && rt.stats.slowReadersCut === 0; i++) {
      rt.broadcast('App.Models.Group.1', 'bulk', payload);
      if (i % 8 === 7) await new Promise((r) => setImmediate(r));
    }
    expect(rt.stats.slowReadersCut).toBe(1);
    await waitFor(() => rt.held().connections === 1);
    await reader.alive();
  });

  it('whatever frames arrive, the socket is still served and closing it frees everything', async () => {
    const channelName = fc.oneof(
      fc.constantFrom('App.Models.Group.1', 'private-App.Models.Group.1', 'presence-App.Models.Group.1', 'private-App.Models.User.1', 'a'.repeat(165), ''),
      fc.string({ maxLength: 30 }),
    );
    const value = fc.oneof(fc.string({ maxLength: 40 }), fc.integer(), fc.constant(null), fc.boolean(), fc.dictionary(fc.string({ maxLength: 8 }), fc.string({ maxLength: 8 }), { maxKeys: 3 }));
    const frame = fc.oneof(
      fc.record({
        event: fc.constantFrom('pusher:subscribe', 'pusher:unsubscribe'),
        data: fc.oneof(fc.record({ channel: channelName, auth: fc.option(value), channel_data: fc.option(value) }), value),
      }).map((f) => JSON.stringify(f)),
      fc.record({ event: fc.oneof(fc.constantFrom('client-x', 'pusher:ping', 'pusher:pong'), fc.string({ maxLength: 20 })), data: value, channel: fc.option(channelName) }).map((f) => JSON.stringify(f)),
      fc.string({ maxLength: 60 }),
      fc.jsonValue({ maxDepth: 4 }).map((v) => JSON.stringify(v)),
    );
    await fc.assert(
      fc.asyncProperty(fc.array(frame, { minLength: 1, maxLength: 25 }), async (frames) => {
        const s = await socket(h);
        for (const f of frames) s.ws.send(f);
        await s.alive();
        s.ws.terminate();
        await waitFor(() => h.svc.service.realtime.held().connections === 0);
        const held = h.svc.service.realtime.held();
        return held.channels === 0 && held.subscriptions === 0 && held.presence === 0;
      }),
      { numRuns: 60 },
    );
  });
});
