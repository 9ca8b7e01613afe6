import type { Context } from 'hono';
import { HttpError, validationError, type FieldErrors, type Paging } from './envelope.ts';

/** Size limits of request bodies, by kind of route. */
export const BODY_LIMITS = {
  small: 16 * 1024,
  text: 64 * 1024,
  post: 256 * 1024,
} as const;

/** Reads the raw body, refusing bodies larger than `limit` bytes without buffering them whole. */
export async function readRawBody(c: Context, limit: number): Promise<Buffer> {
  const declared = Number(c.req.header('content-length') ?? NaN);
  if (Number.isFinite(declared) && declared > limit) throw tooLarge(limit);
  const stream = c.req.raw.body;
  if (!stream) return Buffer.alloc(0);
  const reader = stream.getReader();
  const chunks: Buffer[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      throw tooLarge(limit);
    }
    chunks.push(Buffer.from(value));
  }
  return Buffer.concat(chunks);
}

function tooLarge(limit: number): HttpError {
  return new HttpError(413, `The request body is too large (limit ${Math.round(limit / 1024)} KB).`);
}

/** Reads a JSON object body. An empty body counts as an empty object. */
export async function readJsonObject(c: Context, limit: number = BODY_LIMITS.small): Promise<Record<string, unknown>> {
  const raw = await readRawBody(c, limit);
  const text = raw.toString('utf8').trim();
  if (text === '') return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new HttpError(400, 'The request body is not valid JSON.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'The request body must be a JSON object.');
  }
  return value as Record<string, unknown>;
}

const label = (field: string) => field.replace(/_/g, ' ');

interface StrOpts {
  required?: boolean;
  max?: number;
  min?: number;
  nullable?: boolean;
  trim?: boolean;
  oneOf?: readonly string[];
  pattern?: RegExp;
  patternMessage?: string;
}

interface IntOpts {
  required?: boolean;
  min?: number;
  max?: number;
  nullable?: boolean;
}

/**
 * Field-by-field checking of a request body or query. Each accessor records
 * messages for bad values; `done()` throws one 422 holding all of them.
 */
export class Fields {
  constructor(
    private readonly src: Record<string, unknown>,
    private readonly prefix = '',
    readonly errors: FieldErrors = {},
  ) {}

  private label(field: string): string {
    return label(this.prefix + field);
  }

  has(field: string): boolean {
    return Object.prototype.hasOwnProperty.call(this.src, field) && this.src[field] !== undefined;
  }

  fail(field: string, message: string): void {
    (this.errors[this.prefix + field] ??= []).push(message);
  }

  str(field: string, opts: StrOpts & { required: true }): string;
  str(field: string, opts?: StrOpts): string | null | undefined;
  str(field: string, opts: StrOpts = {}): string | null | undefined {
    const raw = this.src[field];
    if (raw === undefined || (raw === null && !opts.nullable) || (raw === '' && opts.required)) {
      if (opts.required) this.fail(field, `The ${this.label(field)} field is required.`);
      else if (raw === null) this.fail(field, `The ${this.label(field)} field must be a string.`);
      return undefined;
    }
    if (raw === null) return null;
    if (typeof raw !== 'string') {
      this.fail(field, `The ${this.label(field)} field must be a string.`);
      return undefined;
    }
    const value = opts.trim === false ? raw : raw.trim();
    if (opts.required && value === '') {
      this.fail(field, `The ${this.label(field)} field is required.`);
      return undefined;
    }
    if (opts.max !== undefined && [...value].length > opts.max) {
      this.fail(field, `The ${this.label(field)} field must not be greater than ${opts.max} characters.`);
      return undefined;
    }
    if (opts.min !== undefined && [...value].length < opts.min) {
      this.fail(field, `The ${this.label(field)} field must be at least ${opts.min} characters.`);
      return undefined;
    }
    if (opts.oneOf && !opts.oneOf.includes(value)) {
      this.fail(field, `The selected ${this.label(field)} is invalid.`);
      return undefined;
    }
    if (opts.pattern && !opts.pattern.test(value)) {
      this.fail(field, opts.patternMessage ?? `The ${this.label(field)} field format is invalid.`);
      return undefined;
    }
    return value;
  }

  int(field: string, opts: IntOpts & { required: true }): number;
  int(field: string, opts?: IntOpts): number | null | undefined;
  int(field: string, opts: IntOpts = {}): number | null | undefined {
    const raw = this.src[field];
    if (raw === undefined || raw === '' || (raw === null && !opts.nullable)) {
      if (opts.required) this.fail(field, `The ${this.label(field)} field is required.`);
      else if (raw === null || raw === '') this.fail(field, `The ${this.label(field)} field must be an integer.`);
      return undefined;
    }
    if (raw === null) return null;
    const value = typeof raw === 'number' ? raw : typeof raw === 'string' && /^-?\d+$/.test(raw.trim()) ? Number(raw) : NaN;
    if (!Number.isSafeInteger(value)) {
      this.fail(field, `The ${this.label(field)} field must be an integer.`);
      return undefined;
    }
    if (opts.min !== undefined && value < opts.min) {
      this.fail(field, `The ${this.label(field)} field must be at least ${opts.min}.`);
      return undefined;
    }
    if (opts.max !== undefined && value > opts.max) {
      this.fail(field, `The ${this.label(field)} field must not be greater than ${opts.max}.`);
      return undefined;
    }
    return value;
  }

  /** A switch sent as 1/0, true/false or "1"/"0". */
  flag(field: string): boolean | undefined {
    const raw = this.src[field];
    if (raw === undefined) return undefined;
    if (raw === true || raw === 1 || raw === '1' || raw === 'true') return true;
    if (raw === false || raw === 0 || raw === '0' || raw === 'false') return false;
    this.fail(field, `The ${this.label(field)} field must be true or false.`);
    return undefined;
  }

  /** The field as an array, or undefined (with a field message when it is not a fitting one). */
  private arrayOf(field: string, opts: { required?: boolean; max?: number }): unknown[] | undefined {
    const raw = this.src[field];
    if (raw === undefined || raw === null) {
      if (opts.required) this.fail(field, `The ${this.label(field)} field is required.`);
      return undefined;
    }
    if (!Array.isArray(raw)) {
      this.fail(field, `The ${this.label(field)} field must be an array.`);
      return undefined;
    }
    if (opts.max !== undefined && raw.length > opts.max) {
      this.fail(field, `The ${this.label(field)} field must not have more than ${opts.max} items.`);
      return undefined;
    }
    return raw;
  }

  /** Whole numbers from `min` (1 unless given: most lists are of ids). */
  intList(field: string, opts: { required?: boolean; max?: number; min?: number } = {}): number[] | undefined {
    const raw = this.arrayOf(field, opts);
    if (!raw) return undefined;
    const min = opts.min ?? 1;
    const out: number[] = [];
    raw.forEach((item, i) => {
      const n = typeof item === 'string' && /^\d+$/.test(item) ? Number(item) : item;
      if (typeof n !== 'number' || !Number.isSafeInteger(n) || n < min) this.fail(`${field}.${i}`, `The ${this.label(field)}.${i} field must be an integer.`);
      else out.push(n);
    });
    return out;
  }

  strList(field: string, opts: { max?: number; itemMax?: number } = {}): string[] | undefined {
    const raw = this.arrayOf(field, { max: opts.max });
    if (!raw) return undefined;
    const out: string[] = [];
    raw.forEach((item, i) => {
      if (typeof item !== 'string' || item.trim() === '') this.fail(`${field}.${i}`, `The ${this.label(field)}.${i} field must be a string.`);
      else if (opts.itemMax !== undefined && item.length > opts.itemMax) this.fail(`${field}.${i}`, `The ${this.label(field)}.${i} field is too long.`);
      else out.push(item.trim());
    });
    return out;
  }

  obj(field: string, opts: { required?: boolean } = {}): Fields | undefined {
    const raw = this.src[field];
    if (raw === undefined || raw === null) {
      if (opts.required) this.fail(field, `The ${this.label(field)} field is required.`);
      return undefined;
    }
    if (typeof raw !== 'object' || Array.isArray(raw)) {
      this.fail(field, `The ${this.label(field)} field must be an object.`);
      return undefined;
    }
    const inner = new Fields(raw as Record<string, unknown>, `${this.prefix}${field}.`, this.errors);
    return inner;
  }

  done(): void {
    if (Object.keys(this.errors).length > 0) throw validationError(this.errors);
  }
}

export async function bodyFields(c: Context, limit?: number): Promise<Fields> {
  return new Fields(await readJsonObject(c, limit));
}

export function queryFields(c: Context): Fields {
  return new Fields(c.req.query() as Record<string, unknown>);
}

/** Reads `page` and `per_page` from the query (per_page bounded by `maxPerPage`). */
export function paging(c: Context, defaultPerPage = 15, maxPerPage = 100): Paging {
  const q = queryFields(c);
  const page = q.int('page', { min: 1, max: 1_000_000 }) ?? 1;
  const perPage = q.int('per_page', { min: 1, max: maxPerPage }) ?? defaultPerPage;
  q.done();
  return { page, perPage, offset: (page - 1) * perPage };
}

/** Percent-decodes one address part; null for a malformed escape (`%zz`, a cut-off UTF-8 sequence). */
export function decodeComponent(raw: string): string | null {
  try {
    return decodeURIComponent(raw);
  } catch {
    return null;
  }
}

/** The request path below `prefix`, percent-decoded from the raw address; malformed escapes are a 400. */
export function pathBelow(c: Context, prefix: string): string {
  const raw = new URL(c.req.url).pathname;
  const decoded = raw.startsWith(prefix) ? decodeComponent(raw.slice(prefix.length)) : null;
  if (decoded === null) throw new HttpError(400, 'The address is malformed.');
  return decoded;
}

/** A positive integer route parameter; anything else is a 404. */
export function idParam(c: Context, name: string, what: string): number {
  const raw = c.req.param(name) ?? '';
  if (!/^\d{1,15}$/.test(raw) || Number(raw) < 1) throw new HttpError(404, `${what} not found.`);
  return Number(raw);
}
