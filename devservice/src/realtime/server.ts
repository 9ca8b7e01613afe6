import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { randomInt } from 'node:crypto';
import { WebSocketServer, WebSocket, type RawData } from 'ws';
import { hmac, safeEqual } from '../service.ts';
import { hostNameOf } from '../http/origins.ts';

/**
 * A Pusher Channels protocol 7 server: the handshake, public, private and
 * presence channels, ping/pong keep-alive and server-side broadcasts.
 */

export interface RealtimeOptions {
  appKey: string;
  appSecret: string;
  activityTimeout: number;
  log: (line: string) => void;
  limits?: Partial<RealtimeLimits>;
}

/** What one socket, and all of them together, may hold. */
export interface RealtimeLimits {
  /** Sockets open at once; further ones get pusher:error 4100 and are closed. */
  connections: number;
  /** Channels one socket may be subscribed to (a member of every group of the scale seed needs about 200). */
  channelsPerSocket: number;
  /** Bytes of one incoming message, fragments included; larger ones close the socket with 1009. */
  frameBytes: number;
  /** Bytes of a client event's data. */
  clientEventBytes: number;
  /** Bytes of a presence subscription's channel_data. */
  channelDataBytes: number;
  /** Bytes waiting to go out to one socket; a reader that falls further behind is cut off. */
  bufferedBytes: number;
}

export const REALTIME_LIMITS: RealtimeLimits = {
  connections: 1000,
  channelsPerSocket: 500,
  frameBytes: 64 * 1024,
  clientEventBytes: 10 * 1024,
  channelDataBytes: 4 * 1024,
  bufferedBytes: 8 * 1024 * 1024,
};

interface Connection {
  ws: WebSocket;
  socketId: string;
  channels: Set<string>;
  /** presence channel → user id */
  presence: Map<string, { userId: string; userInfo: unknown }>;
  lastSeen: number;
  pingSentAt: number | null;
}

const CHANNEL_NAME = /^[A-Za-z0-9_\-=@,.;]{1,164}$/;
const EVENT_NAME_MAX = 200;
const PONG_WAIT_MS = 30_000;

/** What an upgrade request asks for: a socket for `key`, not a socket path, or a malformed address. */
type SocketTarget = { key: string; query: URLSearchParams } | 'other' | 'malformed';

/** Reads the request target without ever throwing: it comes straight off the wire. */
export function socketTarget(target: string | undefined): SocketTarget {
  if (!target || !target.startsWith('/')) return 'malformed';
  const q = target.indexOf('?');
  const path = q < 0 ? target : target.slice(0, q);
  const match = /^\/app\/([^/]+)$/.exec(path);
  if (!match) return 'other';
  let key: string;
  try {
    key = decodeURIComponent(match[1]!);
  } catch {
    return 'malformed';
  }
  // URLSearchParams keeps malformed escapes as they are instead of throwing.
  return { key, query: new URLSearchParams(q < 0 ? '' : target.slice(q + 1)) };
}

/** Answers an upgrade request that will not become a socket, and lets the connection go. */
export function refuseUpgrade(socket: Duplex, status: 400 | 404 | 500, reason: string): void {
  if (socket.writable) socket.end(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  else socket.destroy();
}

export class RealtimeServer {
  private readonly wss: WebSocketServer;
  private readonly connections = new Map<string, Connection>();
  private readonly channels = new Map<string, Set<Connection>>();
  private readonly timer: NodeJS.Timeout;
  readonly limits: RealtimeLimits;
  /** When set, new sockets are refused with this Pusher error code. */
  refuseCode: number | null = null;
  /** Counters for load checks and tests. */
  readonly stats = { connections: 0, framesIn: 0, framesOut: 0, badFrames: 0, broadcasts: 0, slowReadersCut: 0 };

  constructor(private readonly opts: RealtimeOptions) {
    this.limits = { ...REALTIME_LIMITS, ...opts.limits };
    this.wss = new WebSocketServer({ noServer: true, maxPayload: this.limits.frameBytes, perMessageDeflate: false });
    this.timer = setInterval(() => this.sweep(), 1000);
    this.timer.unref();
  }

  /**
   * Takes over an HTTP upgrade request; answers false when the path is not a socket path.
   * A malformed address is answered with 400 here.
   */
  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): boolean {
    const target = socketTarget(req.url);
    if (target === 'other') return false;
    if (target === 'malformed' || hostNameOf(req.headers.host) === null) {
      refuseUpgrade(socket, 400, 'Bad Request');
      return true;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws, target.key, target.query));
    return true;
  }

  private accept(ws: WebSocket, key: string, query: URLSearchParams): void {
    ws.on('error', () => {});
    const refuse = (code: number, message: string) => {
      this.sendRaw(ws, JSON.stringify({ event: 'pusher:error', data: { code, message } }));
      ws.close(code, message);
    };
    if (!safeEqual(key, this.opts.appKey)) return refuse(4001, `Application does not exist`);
    const protocol = Number(query.get('protocol') ?? '7');
    if (!Number.isInteger(protocol) || protocol < 5 || protocol > 7) return refuse(4007, 'Unsupported protocol version');
    if (this.refuseCode !== null) return refuse(this.refuseCode, 'Over capacity');
    if (this.connections.size >= this.limits.connections) return refuse(4100, 'Over capacity');

    const socketId = `${randomInt(1, 2 ** 31)}.${randomInt(1, 2 ** 31)}`;
    const conn: Connection = { ws, socketId, channels: new Set(), presence: new Map(), lastSeen: Date.now(), pingSentAt: null };
    this.connections.set(socketId, conn);
    this.stats.connections++;
    ws.on('message', (data, isBinary) => this.onFrame(conn, data, isBinary));
    ws.on('close', () => this.forget(conn));
    this.send(conn, 'pusher:connection_established', JSON.stringify({ socket_id: socketId, activity_timeout: this.opts.activityTimeout }));
  }

  private onFrame(conn: Connection, data: RawData, isBinary: boolean): void {
    conn.lastSeen = Date.now();
    conn.pingSentAt = null;
    this.stats.framesIn++;
    let frame: { event?: unknown; data?: unknown; channel?: unknown };
    try {
      if (isBinary) throw new Error('binary');
      frame = JSON.parse(data.toString());
      if (frame === null || typeof frame !== 'object' || typeof frame.event !== 'string') throw new Error('shape');
    } catch {
      this.stats.badFrames++;
      this.send(conn, 'pusher:error', { code: null, message: 'Invalid message format' });
      return;
    }
    let payload = frame.data;
    if (typeof payload === 'string') {
      try {
        payload = JSON.parse(payload);
      } catch {
        /* keep the text */
      }
    }
    const body = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
    if (frame.event.length > EVENT_NAME_MAX) {
      this.send(conn, 'pusher:error', { code: null, message: 'Event name too long' });
      return;
    }
    switch (frame.event) {
      case 'pusher:ping':
        this.send(conn, 'pusher:pong', {});
        return;
      case 'pusher:pong':
        return;
      case 'pusher:subscribe':
        this.subscribe(conn, body);
        return;
      case 'pusher:unsubscribe':
        if (typeof body.channel === 'string') this.unsubscribe(conn, body.channel);
        return;
      default:
        if (frame.event.startsWith('client-')) {
          this.clientEvent(conn, frame.event, frame.channel, payload);
          return;
        }
        this.send(conn, 'pusher:error', { code: null, message: `Unknown event ${frame.event.slice(0, 64)}` });
    }
  }

  private subscribe(conn: Connection, body: Record<string, unknown>): void {
    const channel = body.channel;
    if (typeof channel !== 'string' || !CHANNEL_NAME.test(channel)) {
      this.send(conn, 'pusher:error', { code: 4009, message: 'Invalid channel name' });
      return;
    }
    const fail = (message: string, status = 403) =>
      this.send(conn, 'pusher:subscription_error', { type: 'AuthError', error: message, status }, channel);
    if (!conn.channels.has(channel) && conn.channels.size >= this.limits.channelsPerSocket) {
      const message = `Too many channels on one connection (limit ${this.limits.channelsPerSocket})`;
      this.send(conn, 'pusher:error', { code: 4300, message });
      this.send(conn, 'pusher:subscription_error', { type: 'LimitReached', error: message, status: 429 }, channel);
      return;
    }
    const isPresence = channel.startsWith('presence-');
    const isPrivate = isPresence || channel.startsWith('private-');
    let member: { userId: string; userInfo: unknown } | null = null;
    if (isPrivate) {
      const channelData = typeof body.channel_data === 'string' ? body.channel_data : undefined;
      if (channelData !== undefined && Buffer.byteLength(channelData) > this.limits.channelDataBytes) return fail('Channel data too large', 413);
      const auth = typeof body.auth === 'string' ? body.auth : '';
      const expected = this.authSignature(conn.socketId, channel, channelData);
      if (!safeEqual(auth, expected)) return fail('Invalid signature');
      if (isPresence) {
        try {
          const parsed = JSON.parse(channelData ?? '');
          if (parsed.user_id === undefined || parsed.user_id === null) throw new Error('no user');
          member = { userId: String(parsed.user_id), userInfo: parsed.user_info ?? null };
        } catch {
          return fail('Invalid channel data', 400);
        }
      }
    }
    let members = this.channels.get(channel);
    if (!members) this.channels.set(channel, (members = new Set()));
    const already = members.has(conn);
    members.add(conn);
    conn.channels.add(channel);
    if (member) {
      const wasPresent = this.presenceIds(channel).has(member.userId);
      conn.presence.set(channel, member);
      if (!wasPresent && !already) {
        this.toChannel(channel, JSON.stringify({ event: 'pusher_internal:member_added', channel, data: JSON.stringify({ user_id: member.userId, user_info: member.userInfo }) }), conn.socketId);
      }
      const hash: Record<string, unknown> = {};
      for (const c of members) {
        const m = c.presence.get(channel);
        if (m) hash[m.userId] = m.userInfo;
      }
      const ids = Object.keys(hash);
      this.send(conn, 'pusher_internal:subscription_succeeded', JSON.stringify({ presence: { ids, hash, count: ids.length } }), channel);
    } else {
      this.send(conn, 'pusher_internal:subscription_succeeded', '{}', channel);
    }
  }

  private unsubscribe(conn: Connection, channel: string): void {
    const members = this.channels.get(channel);
    if (!members?.delete(conn)) return;
    conn.channels.delete(channel);
    const member = conn.presence.get(channel);
    conn.presence.delete(channel);
    if (members.size === 0) this.channels.delete(channel);
    if (member && !this.presenceIds(channel).has(member.userId)) {
      this.toChannel(channel, JSON.stringify({ event: 'pusher_internal:member_removed', channel, data: JSON.stringify({ user_id: member.userId }) }));
    }
  }

  private clientEvent(conn: Connection, event: string, channel: unknown, data: unknown): void {
    if (typeof channel !== 'string' || !conn.channels.has(channel)) {
      this.send(conn, 'pusher:error', { code: null, message: 'Client event on a channel not subscribed' });
      return;
    }
    if (!channel.startsWith('private-') && !channel.startsWith('presence-')) {
      this.send(conn, 'pusher:error', { code: null, message: 'Client events are only allowed on private and presence channels' });
      return;
    }
    const text = typeof data === 'string' ? data : JSON.stringify(data ?? {});
    if (Buffer.byteLength(text) > this.limits.clientEventBytes) {
      this.send(conn, 'pusher:error', { code: null, message: `Client event data too large (limit ${this.limits.clientEventBytes} bytes)` });
      return;
    }
    const frame: Record<string, unknown> = { event, channel, data: text };
    const member = conn.presence.get(channel);
    if (member) frame.user_id = member.userId;
    this.toChannel(channel, JSON.stringify(frame), conn.socketId);
  }

  private presenceIds(channel: string): Set<string> {
    const ids = new Set<string>();
    for (const c of this.channels.get(channel) ?? []) {
      const m = c.presence.get(channel);
      if (m) ids.add(m.userId);
    }
    return ids;
  }

  /** The `auth` value a client must present for a private or presence channel. */
  authSignature(socketId: string, channel: string, channelData?: string): string {
    const text = channelData === undefined ? `${socketId}:${channel}` : `${socketId}:${channel}:${channelData}`;
    return `${this.opts.appKey}:${hmac(this.opts.appSecret, text)}`;
  }

  /** Sends an event to every subscriber of a channel except the socket named. */
  broadcast(channel: string, event: string, data: unknown, exceptSocketId?: string | null): number {
    this.stats.broadcasts++;
    const frame = JSON.stringify({ event, channel, data: JSON.stringify(data) });
    return this.toChannel(channel, frame, exceptSocketId ?? undefined);
  }

  private toChannel(channel: string, frame: string, exceptSocketId?: string): number {
    let sent = 0;
    for (const conn of this.channels.get(channel) ?? []) {
      if (conn.socketId === exceptSocketId) continue;
      if (this.sendRaw(conn.ws, frame)) sent++;
    }
    return sent;
  }

  private send(conn: Connection, event: string, data: unknown, channel?: string): void {
    const frame: Record<string, unknown> = { event, data };
    if (channel !== undefined) frame.channel = channel;
    this.sendRaw(conn.ws, JSON.stringify(frame));
  }

  private sendRaw(ws: WebSocket, text: string): boolean {
    if (ws.readyState !== WebSocket.OPEN) return false;
    // A socket that does not read would otherwise queue every broadcast in memory.
    if (ws.bufferedAmount > this.limits.bufferedBytes) {
      this.stats.slowReadersCut++;
      ws.terminate();
      return false;
    }
    this.stats.framesOut++;
    ws.send(text);
    return true;
  }

  private forget(conn: Connection): void {
    if (!this.connections.delete(conn.socketId)) return;
    for (const channel of [...conn.channels]) this.unsubscribe(conn, channel);
  }

  /** Pings quiet sockets and drops those that do not answer. */
  private sweep(): void {
    const now = Date.now();
    for (const conn of this.connections.values()) {
      if (conn.pingSentAt !== null) {
        if (now - conn.pingSentAt > PONG_WAIT_MS) {
          conn.ws.terminate();
          this.forget(conn);
        }
      } else if (now - conn.lastSeen > this.opts.activityTimeout * 1000) {
        conn.pingSentAt = now;
        this.send(conn, 'pusher:ping', {});
      }
    }
  }

  isConnected(socketId: string): boolean {
    return this.connections.has(socketId);
  }

  connectionCount(): number {
    return this.connections.size;
  }

  subscriberCount(channel: string): number {
    return this.channels.get(channel)?.size ?? 0;
  }

  /** How much the server holds: sockets, channels with subscribers, subscriptions and presence entries. */
  held(): { connections: number; channels: number; subscriptions: number; presence: number } {
    let subscriptions = 0;
    let presence = 0;
    for (const members of this.channels.values()) subscriptions += members.size;
    for (const conn of this.connections.values()) presence += conn.presence.size;
    return { connections: this.connections.size, channels: this.channels.size, subscriptions, presence };
  }

  /** Cuts every socket at once, as a network failure would. */
  dropAll(): number {
    const all = [...this.connections.values()];
    for (const conn of all) {
      conn.ws.terminate();
      this.forget(conn);
    }
    return all.length;
  }

  close(): void {
    clearInterval(this.timer);
    this.dropAll();
    this.wss.close();
  }
}
