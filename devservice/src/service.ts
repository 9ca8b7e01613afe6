import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import type { DB } from './db.ts';
import type { RealtimeServer } from './realtime/server.ts';
import type { OriginPolicy } from './http/origins.ts';

/** A clock that tests can move forward. */
export class Clock {
  offsetMs = 0;
  now(): number {
    return Date.now() + this.offsetMs;
  }
  iso(ms: number = this.now()): string {
    return new Date(ms).toISOString();
  }
}

export interface TestControls {
  latencyMs: number;
  failures: { method: string | null; pattern: RegExp; source: string; status: number; remaining: number; message: string }[];
  /** Requests that match wait, unanswered and never handled, until their hold is lifted. */
  holds: HeldRequests[];
}

export interface HeldRequests {
  method: string | null;
  pattern: RegExp;
  source: string;
  /** Lets each waiting request go. */
  waiting: Set<() => void>;
  /** How many requests this hold has caught. */
  caught: number;
}

/** Everything the route handlers share. */
export interface Service {
  db: DB;
  clock: Clock;
  realtime: RealtimeServer;
  appKey: string;
  appSecret: string;
  /** Origin without a trailing slash, e.g. http://127.0.0.1:4010 */
  origin(): string;
  /** Which web origins may call the API, and which hosts the development routes answer to. */
  origins: OriginPolicy;
  storageDir: string;
  updatesDir: string | null;
  webDir: string | null;
  testControls: TestControls | null;
  log(line: string): void;
}

export const sha256 = (text: string) => createHash('sha256').update(text).digest('hex');

export function hmac(secret: string, text: string): string {
  return createHmac('sha256', secret).update(text).digest('hex');
}

export function safeEqual(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export const randomToken = (bytes = 32) => randomBytes(bytes).toString('base64url');

/** The public address of a stored file. */
export function mediaUrl(svc: Service, path: string | null | undefined): string | null {
  if (!path) return null;
  if (/^https?:\/\//.test(path)) return path;
  return `${svc.origin()}/storage/${path.split('/').map(encodeURIComponent).join('/')}`;
}
