import type { RealtimeLimits } from './realtime/server.ts';
import { DEFAULT_WEB_ORIGINS } from './http/origins.ts';

/** Settings of one running devservice, with the development defaults. */
export interface ServiceOptions {
  /** Address to listen on; loopback only unless told otherwise. */
  host?: string;
  /** Port; 0 picks a free one. */
  port?: number;
  /** SQLite file, or ":memory:". */
  dbPath?: string;
  /** Folder for stored uploads and generated media; a temporary folder when absent. */
  dataDir?: string;
  /** Which data to seed into an empty database. */
  seed?: 'demo' | 'scale' | 'none';
  /** Enables the /dev/test routes (latency, failures, socket switches, acting as another member). */
  testControls?: boolean;
  /** Folder holding desktop/latest.json and the packages it names; none means "no update". */
  updatesDir?: string;
  /** Folder holding the web build of the client, served at the origin when present. */
  webDir?: string;
  /** Realtime application key (also the first part of channel authorisations). */
  appKey?: string;
  /** Secret that signs channel authorisations and presigned upload addresses. */
  appSecret?: string;
  /** Origin used in links and media addresses; defaults to http://<host>:<port>. */
  publicUrl?: string;
  /**
   * Web origins besides the service's own that may call the API from a browser (the client's
   * dev server). The development routes never answer other origins.
   */
  webOrigins?: readonly string[];
  /** Where log lines go; defaults to standard output. */
  log?: (line: string) => void;
  /** Seconds the realtime server announces as activity timeout. */
  activityTimeout?: number;
  /** Bounds of the realtime server (sockets, channels per socket, message sizes); development defaults otherwise. */
  realtimeLimits?: Partial<RealtimeLimits>;
}

export const DEFAULTS = {
  host: '127.0.0.1',
  port: 4010,
  appKey: 'quillmeredevkey00001',
  appSecret: 'quillmere-development-secret',
  activityTimeout: 30,
  signInCodeMinutes: 30,
  signInMaxAttempts: 5,
  uploadGrantSeconds: 15 * 60,
  uploadMaxBytes: 110 * 1024 * 1024,
  webOrigins: DEFAULT_WEB_ORIGINS,
} as const;

/** Reads settings from the environment, for `npm start`. */
export function optionsFromEnv(env: NodeJS.ProcessEnv): ServiceOptions {
  const out: ServiceOptions = {};
  if (env.QUILLMERE_DEV_APP_KEY) out.appKey = env.QUILLMERE_DEV_APP_KEY;
  if (env.QUILLMERE_DEV_APP_SECRET) out.appSecret = env.QUILLMERE_DEV_APP_SECRET;
  if (env.QUILLMERE_DEV_PUBLIC_URL) out.publicUrl = env.QUILLMERE_DEV_PUBLIC_URL;
  if (env.QUILLMERE_DEV_PORT) out.port = Number(env.QUILLMERE_DEV_PORT);
  if (env.QUILLMERE_DEV_DB) out.dbPath = env.QUILLMERE_DEV_DB;
  if (env.QUILLMERE_DEV_UPDATES) out.updatesDir = env.QUILLMERE_DEV_UPDATES;
  if (env.QUILLMERE_DEV_WEB) out.webDir = env.QUILLMERE_DEV_WEB;
  if (env.QUILLMERE_DEV_WEB_ORIGINS !== undefined) out.webOrigins = env.QUILLMERE_DEV_WEB_ORIGINS.split(',').map((o) => o.trim()).filter(Boolean);
  return out;
}
