import Pusher from 'pusher-js';
import { startDevService, type RunningDevService } from '../src/index.ts';
import type { ServiceOptions } from '../src/config.ts';

export interface Answer<T = any> {
  status: number;
  body: T;
  headers: Headers;
}

export interface Harness {
  svc: RunningDevService;
  url: string;
  api<T = any>(method: string, path: string, opts?: { token?: string | null; body?: unknown; raw?: string; headers?: Record<string, string> }): Promise<Answer<T>>;
  signIn(email: string): Promise<{ token: string; user: any }>;
  close(): Promise<void>;
}

/** Starts a fresh devservice (in-memory database, free port, test controls on). */
export async function startHarness(options: ServiceOptions = {}): Promise<Harness> {
  const svc = await startDevService({ port: 0, dbPath: ':memory:', testControls: true, log: () => {}, ...options });
  const api: Harness['api'] = async (method, path, opts = {}) => {
    const headers: Record<string, string> = { Accept: 'application/json', ...opts.headers };
    if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
    let body: string | undefined;
    if (opts.raw !== undefined) body = opts.raw;
    else if (opts.body !== undefined) body = JSON.stringify(opts.body);
    if (body !== undefined && !headers['Content-Type']) headers['Content-Type'] = 'application/json';
    const res = await fetch(svc.url + path.replace(/^\//, ''), { method, headers, body });
    const text = await res.text();
    let parsed: unknown = null;
    try {
      parsed = text ? JSON.parse(text) : null;
    } catch {
      parsed = text;
    }
    return { status: res.status, body: parsed as any, headers: res.headers };
  };
  return {
    svc,
    url: svc.url,
    api,
    async signIn(email) {
      const res = await api('POST', 'dev/test/sign-in', { body: { email } });
      if (res.status !== 200) throw new Error(`sign-in failed: ${res.status}`);
      return { token: res.body.data.token, user: res.body.data.user };
    },
    close: () => svc.close(),
  };
}

/** A real pusher-js client on the devservice socket. */
export function pusherClient(h: Harness, opts: { token?: string } = {}): Pusher {
  return new Pusher(h.svc.realtime.key, {
    wsHost: h.svc.realtime.host,
    wsPort: h.svc.realtime.port,
    forceTLS: false,
    enabledTransports: ['ws'],
    disableStats: true,
    cluster: '',
    channelAuthorization: {
      endpoint: `${h.url}broadcasting/auth`,
      transport: 'ajax',
      headers: opts.token ? { Authorization: `Bearer ${opts.token}` } : {},
    },
  });
}

export function connected(p: Pusher): Promise<string> {
  return new Promise((resolve, reject) => {
    if (p.connection.state === 'connected') return resolve(p.connection.socket_id);
    const timer = setTimeout(() => reject(new Error(`not connected: ${p.connection.state}`)), 5000);
    p.connection.bind('connected', () => {
      clearTimeout(timer);
      resolve(p.connection.socket_id);
    });
  });
}

export function subscribed(p: Pusher, name: string) {
  const channel = p.subscribe(name);
  return new Promise<typeof channel>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`not subscribed to ${name}`)), 5000);
    channel.bind('pusher:subscription_succeeded', () => {
      clearTimeout(timer);
      resolve(channel);
    });
    channel.bind('pusher:subscription_error', (err: unknown) => {
      clearTimeout(timer);
      reject(Object.assign(new Error('subscription error'), { detail: err }));
    });
  });
}

/** Collects the events of one name on a channel. */
export function collect(channel: { bind: (e: string, f: (d: any) => void) => void }, event: string) {
  const got: any[] = [];
  channel.bind(event, (d: any) => got.push(d));
  return got;
}

export async function waitFor<T>(check: () => T | undefined | false, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = check();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
