/**
 * Load check of the devservice socket: many pusher-js clients on a set of group
 * channels while messages are posted through the API at a steady rate. Every
 * client must receive every event of its channels, in order. Prints the figures.
 *
 *   cd devservice && npm run bench -- [--clients 200] [--channels 20] [--rate 50] [--seconds 30]
 */
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { createRequire } from 'node:module';

const { values } = parseArgs({
  options: {
    clients: { type: 'string', default: '200' },
    channels: { type: 'string', default: '20' },
    'per-client': { type: 'string' },
    rate: { type: 'string', default: '50' },
    seconds: { type: 'string', default: '30' },
  },
});
const CLIENTS = Math.min(Number(values.clients), 1000);
const CHANNELS = Math.min(Number(values.channels), 200);
const PER_CLIENT = Math.min(Number(values['per-client'] ?? CHANNELS), CHANNELS);
const RATE = Math.min(Number(values.rate), 500);
const SECONDS = Math.min(Number(values.seconds), 300);

const devservice = resolve(dirname(fileURLToPath(import.meta.url)), '../../devservice');
// pusher-js is installed with the devservice's packages.
const Pusher = createRequire(resolve(devservice, 'package.json'))('pusher-js') as new (key: string, options: object) => PusherClient;
interface PusherClient {
  subscribe(name: string): { bind(event: string, fn: (data: any) => void): void };
  disconnect(): void;
}

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

async function main() {
  const started = Date.now();
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--port', '0', '--db', ':memory:', '--seed', 'scale'], {
    cwd: devservice,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const info = await new Promise<{ url: string; port: number }>((resolveInfo, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.on('line', (line) => {
      try {
        const parsed = JSON.parse(line);
        if (parsed.event === 'listening') resolveInfo(parsed);
      } catch {
        /* other output */
      }
    });
    child.once('exit', (code) => reject(new Error(`devservice exited with ${code}`)));
  });
  console.log(`devservice ready at ${info.url} after ${Date.now() - started} ms (scale seed)`);

  try {
    // The scale seed's first member belongs to every group; sign in through the mailbox.
    const email = 'demo@quillmere.test';
    await post(`${info.url}api/auth/send-magic-link`, { email });
    const mail = (await (await fetch(`${info.url}dev/mailbox/latest?email=${encodeURIComponent(email)}`)).json()) as any;
    const swap = await post(`${info.url}api/auth/swap-code-for-token`, { email, code: mail.data.code });
    const token = swap.data.token as string;

    // Clients and subscriptions
    const received: Map<number, number[]>[] = [];
    const latencies: number[] = [];
    const clients: PusherClient[] = [];
    const subscriptions: Promise<void>[] = [];
    const connectStart = Date.now();
    for (let i = 0; i < CLIENTS; i++) {
      const p = new Pusher('quillmeredevkey00001', { wsHost: '127.0.0.1', wsPort: info.port, forceTLS: false, enabledTransports: ['ws'], disableStats: true, cluster: '' });
      clients.push(p);
      const mine = new Map<number, number[]>();
      received.push(mine);
      for (let k = 0; k < PER_CLIENT; k++) {
        const group = ((i + k) % CHANNELS) + 1;
        mine.set(group, []);
        const channel = p.subscribe(`App.Models.Group.${group}`);
        subscriptions.push(new Promise((r) => channel.bind('pusher:subscription_succeeded', () => r())));
        channel.bind('message-created', (data: any) => {
          const m = data.message;
          mine.get(group)!.push(m.id);
          const sentAt = Number(String(m.content).split(' ')[1]);
          if (Number.isFinite(sentAt)) latencies.push(Date.now() - sentAt);
        });
      }
    }
    await Promise.all(subscriptions);
    console.log(`${CLIENTS} clients, ${CLIENTS * PER_CLIENT} subscriptions on ${CHANNELS} channels in ${Date.now() - connectStart} ms`);

    // Posting at a steady rate
    const total = RATE * SECONDS;
    const posted = new Map<number, number[]>();
    const postTimes: number[] = [];
    let failures = 0;
    const inflight: Promise<void>[] = [];
    const t0 = Date.now();
    for (let n = 0; n < total; n++) {
      const due = t0 + (n * 1000) / RATE;
      const wait = due - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const group = (n % CHANNELS) + 1;
      const sentAt = Date.now();
      inflight.push(
        fetch(`${info.url}api/chat-groups/${group}/messages`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Accept: 'application/json' },
          body: JSON.stringify({ type: 'text', content: `bench ${sentAt} ${n}` }),
        }).then(async (res) => {
          postTimes.push(Date.now() - sentAt);
          if (res.status !== 201) {
            failures++;
            return;
          }
          const body = (await res.json()) as any;
          const list = posted.get(group) ?? [];
          list.push(body.data.id);
          posted.set(group, list);
        }),
      );
    }
    await Promise.all(inflight);
    const postingMs = Date.now() - t0;
    // Let the last events arrive.
    const expected = () => received.reduce((sum, m) => sum + [...m.keys()].reduce((s, g) => s + (posted.get(g)?.length ?? 0), 0), 0);
    const got = () => received.reduce((sum, m) => sum + [...m.values()].reduce((s, l) => s + l.length, 0), 0);
    const drainEnd = Date.now() + 10_000;
    while (got() < expected() && Date.now() < drainEnd) await new Promise((r) => setTimeout(r, 50));

    let lost = 0;
    let outOfOrder = 0;
    let duplicates = 0;
    for (const mine of received) {
      for (const [group, ids] of mine) {
        const want = [...(posted.get(group) ?? [])].sort((a, b) => a - b);
        const have = new Set(ids);
        duplicates += ids.length - have.size;
        lost += want.filter((id) => !have.has(id)).length;
        for (let i = 1; i < ids.length; i++) if (ids[i]! <= ids[i - 1]!) outOfOrder++;
      }
    }
    latencies.sort((a, b) => a - b);
    postTimes.sort((a, b) => a - b);
    const figures = {
      clients: CLIENTS,
      channels: CHANNELS,
      channels_per_client: PER_CLIENT,
      messages_posted: total - failures,
      post_failures: failures,
      posting_seconds: +(postingMs / 1000).toFixed(2),
      achieved_rate_per_s: +((total - failures) / (postingMs / 1000)).toFixed(1),
      events_expected: expected(),
      events_received: got(),
      events_per_s: +(got() / (postingMs / 1000)).toFixed(0),
      lost,
      out_of_order: outOfOrder,
      duplicates,
      delivery_ms: { p50: percentile(latencies, 50), p95: percentile(latencies, 95), p99: percentile(latencies, 99), max: latencies[latencies.length - 1] },
      post_ms: { p50: percentile(postTimes, 50), p95: percentile(postTimes, 95), max: postTimes[postTimes.length - 1] },
    };
    console.log(JSON.stringify(figures, null, 2));
    for (const p of clients) p.disconnect();
    const okRun = failures === 0 && lost === 0 && outOfOrder === 0 && duplicates === 0;
    console.log(okRun ? 'PASS: every client received every event of its channels, in order.' : 'FAIL: events were lost, duplicated or out of order.');
    process.exitCode = okRun ? 0 : 1;
  } finally {
    child.kill('SIGTERM');
  }
}

async function post(url: string, body: unknown): Promise<any> {
  const res = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', Accept: 'application/json' }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${url}: ${res.status} ${await res.text()}`);
  return res.json();
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
