import { serve } from '@hono/node-server';
import type { Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DEFAULTS, type ServiceOptions } from './config.ts';
import { openDatabase, getMeta } from './db.ts';
import { RealtimeServer, refuseUpgrade } from './realtime/server.ts';
import { Clock, type Service } from './service.ts';
import { buildApp } from './app.ts';
import { OriginPolicy } from './http/origins.ts';
import { seedDemo } from './seed/demo.ts';
import { seedScale } from './seed/scale.ts';

export type { ServiceOptions } from './config.ts';

export interface RunningDevService {
  /** Origin with a trailing slash, e.g. http://127.0.0.1:4010/ (the API base). */
  url: string;
  port: number;
  /** Socket address for pusher-js: host, port and key. */
  realtime: { host: string; port: number; key: string; url: string };
  service: Service;
  close(): Promise<void>;
}

const here = dirname(fileURLToPath(import.meta.url));

/** Starts a devservice and answers once it listens. */
export async function startDevService(options: ServiceOptions = {}): Promise<RunningDevService> {
  const host = options.host ?? DEFAULTS.host;
  const dbPath = options.dbPath ?? ':memory:';
  let tempDir: string | null = null;
  let dataDir = options.dataDir;
  if (!dataDir) {
    if (dbPath === ':memory:') dataDir = tempDir = mkdtempSync(join(tmpdir(), 'quillmere-devservice-'));
    else dataDir = dirname(resolve(dbPath));
  }
  const storageDir = join(dataDir, 'storage');
  mkdirSync(storageDir, { recursive: true });
  if (dbPath !== ':memory:') mkdirSync(dirname(resolve(dbPath)), { recursive: true });

  const origins = new OriginPolicy(options.webOrigins ?? DEFAULTS.webOrigins);
  const db = openDatabase(dbPath);
  const log = options.log ?? ((line: string) => process.stdout.write(line + '\n'));
  let origin = options.publicUrl?.replace(/\/+$/, '') ?? '';
  const appKey = options.appKey ?? DEFAULTS.appKey;
  const appSecret = options.appSecret ?? DEFAULTS.appSecret;
  const realtime = new RealtimeServer({ appKey, appSecret, activityTimeout: options.activityTimeout ?? DEFAULTS.activityTimeout, log, limits: options.realtimeLimits });
  const defaultWeb = resolve(here, '../../client/dist');
  const svc: Service = {
    db,
    clock: new Clock(),
    realtime,
    appKey,
    appSecret,
    origin: () => origin,
    origins,
    storageDir,
    updatesDir: options.updatesDir ? resolve(options.updatesDir) : null,
    webDir: options.webDir ? resolve(options.webDir) : existsSync(join(defaultWeb, 'index.html')) ? defaultWeb : null,
    testControls: options.testControls ? { latencyMs: 0, failures: [], holds: [] } : null,
    log,
  };

  const app = buildApp(svc);
  const server = await new Promise<Server>((resolveServer, reject) => {
    const s = serve({ fetch: app.fetch, hostname: host, port: options.port ?? DEFAULTS.port }, () => resolveServer(s as Server)) as Server;
    s.once('error', reject);
  });
  // Node hands over the raw socket here: an error event without a listener, or a throw, would end the process.
  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => socket.destroy());
    try {
      if (!realtime.handleUpgrade(req, socket, head)) refuseUpgrade(socket, 404, 'Not Found');
    } catch (err) {
      log(JSON.stringify({ event: 'error', upgrade: String(req.url).slice(0, 200), error: String((err as Error).stack ?? err) }));
      refuseUpgrade(socket, 500, 'Internal Server Error');
    }
  });
  const port = (server.address() as AddressInfo).port;
  if (!origin) origin = `http://${host.includes(':') ? `[${host}]` : host}:${port}`;
  origins.setOwn(host, port, origin);

  const seed = options.seed ?? 'demo';
  if (seed !== 'none' && !getMeta(db, 'seed')) {
    if (seed === 'demo') await seedDemo(svc);
    else await seedScale(svc);
  }

  let closed = false;
  return {
    url: `${origin}/`,
    port,
    realtime: { host, port, key: appKey, url: `ws://${host}:${port}/app/${appKey}` },
    service: svc,
    async close() {
      if (closed) return;
      closed = true;
      realtime.close();
      await new Promise<void>((r) => {
        server.close(() => r());
        server.closeAllConnections?.();
      });
      db.close();
      if (tempDir) rmSync(tempDir, { recursive: true, force: true });
    },
  };
}
