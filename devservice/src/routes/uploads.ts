import type { Hono, Context } from 'hono';
import { createReadStream, createWriteStream, existsSync, mkdirSync, renameSync, statSync, unlinkSync } from 'node:fs';
import { dirname, join, resolve, sep } from 'node:path';
import { randomBytes } from 'node:crypto';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { HttpError, ok } from '../http/envelope.ts';
import { BODY_LIMITS, bodyFields, pathBelow } from '../http/input.ts';
import { requireUser } from '../http/auth.ts';
import { hmac, safeEqual, type Service } from '../service.ts';
import { DEFAULTS } from '../config.ts';

export const CONTENT_TYPES: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  heic: 'image/heic',
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  mp3: 'audio/mpeg',
  ogg: 'audio/ogg',
  wav: 'audio/wav',
  pdf: 'application/pdf',
};

const KIND_OF: Record<string, 'image' | 'video' | 'audio' | 'document'> = {
  jpg: 'image', jpeg: 'image', png: 'image', gif: 'image', webp: 'image', heic: 'image',
  mp4: 'video', m4v: 'video', mov: 'video', webm: 'video',
  m4a: 'audio', aac: 'audio', mp3: 'audio', ogg: 'audio', wav: 'audio',
  pdf: 'document',
};

const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,150}\.([A-Za-z0-9]{1,5})$/;
const STORED_PATH = /^(uploads|seed)\/[A-Za-z0-9._-]+(\/[A-Za-z0-9._-]+)*$/;

export const extensionOf = (path: string) => (path.split('.').pop() ?? '').toLowerCase();
export const contentTypeOf = (path: string) => CONTENT_TYPES[extensionOf(path)] ?? 'application/octet-stream';
export const kindOf = (path: string) => KIND_OF[extensionOf(path)];

/** Absolute location of a stored file, refusing anything outside the storage folder. */
export function storagePath(svc: Service, path: string): string | null {
  if (!STORED_PATH.test(path) || path.split('/').some((part) => part === '..' || part === '.')) return null;
  const root = resolve(svc.storageDir);
  const full = resolve(root, path);
  return full.startsWith(root + sep) ? full : null;
}

/** Records a stored file (seed media have no owner). */
export function registerFile(svc: Service, path: string, userId: number | null, size: number): void {
  svc.db
    .prepare('INSERT INTO files (path, user_id, content_type, size, created_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET size = excluded.size')
    .run(path, userId, contentTypeOf(path), size, svc.clock.iso());
}

/**
 * True when `path` names an uploaded file of the given kind that this member
 * may use: their own upload or a shared seed file. Every route that stores a
 * path a member sends goes through here, so the owner is not optional.
 */
export function isStoredFile(svc: Service, path: string, kind: 'image' | 'video' | 'audio' | 'any', userId: number): boolean {
  const row = svc.db.prepare('SELECT user_id, size FROM files WHERE path = ?').get(path) as { user_id: number | null; size: number | null } | undefined;
  if (!row || row.size === null) return false;
  if (row.user_id !== null && row.user_id !== userId) return false;
  return kind === 'any' || kindOf(path) === kind;
}

function signature(svc: Service, path: string, expires: number, userId: number): string {
  return hmac(svc.appSecret, `PUT\n${path}\n${expires}\n${userId}`);
}

export function registerUploads(app: Hono, svc: Service): void {
  app.post('/api/generate-presigned-url', async (c) => {
    const user = requireUser(c, svc);
    const f = await bodyFields(c, BODY_LIMITS.small);
    const name = f.str('file_name', { required: true, max: 160 });
    if (name !== undefined) {
      const m = FILE_NAME.exec(name);
      if (!m) f.fail('file_name', 'The file name may only hold letters, digits, dots, dashes and underscores, and must end with an extension.');
      else if (!CONTENT_TYPES[m[1]!.toLowerCase()]) f.fail('file_name', 'This kind of file cannot be uploaded.');
    }
    f.done();
    const path = `uploads/${randomBytes(8).toString('hex')}/${name}`;
    const expires = Math.floor(svc.clock.now() / 1000) + DEFAULTS.uploadGrantSeconds;
    const query = new URLSearchParams({ expires: String(expires), uid: String(user.id), signature: signature(svc, path, expires, user.id) });
    svc.db
      .prepare('INSERT INTO files (path, user_id, content_type, size, created_at) VALUES (?, ?, ?, NULL, ?)')
      .run(path, user.id, contentTypeOf(path), svc.clock.iso());
    return ok(c, { file_path: path, presigned_url: `${svc.origin()}/storage/${path}?${query}`, headers: {} });
  });

  app.put('/storage/*', async (c) => {
    const path = pathBelow(c, '/storage/');
    const full = storagePath(svc, path);
    const q = c.req.query();
    const expires = Number(q.expires);
    const uid = Number(q.uid);
    if (!full || !q.signature || !Number.isInteger(expires) || !Number.isInteger(uid)) {
      throw new HttpError(403, 'This upload address is not valid.');
    }
    if (!safeEqual(q.signature, signature(svc, path, expires, uid))) throw new HttpError(403, 'This upload address is not valid.');
    if (expires * 1000 < svc.clock.now()) throw new HttpError(403, 'This upload address has expired.');
    const declared = Number(c.req.header('content-length') ?? NaN);
    if (Number.isFinite(declared) && declared > DEFAULTS.uploadMaxBytes) throw new HttpError(413, 'The file is too large.');
    const body = c.req.raw.body;
    if (!body) throw new HttpError(400, 'The upload is empty.');
    mkdirSync(dirname(full), { recursive: true });
    const partial = `${full}.part-${randomBytes(4).toString('hex')}`;
    let size = 0;
    try {
      const source = Readable.fromWeb(body as import('node:stream/web').ReadableStream);
      source.on('data', (chunk: Buffer) => {
        size += chunk.length;
        if (size > DEFAULTS.uploadMaxBytes) source.destroy(new HttpError(413, 'The file is too large.'));
      });
      await pipeline(source, createWriteStream(partial));
    } catch (err) {
      if (existsSync(partial)) unlinkSync(partial);
      if (err instanceof HttpError) throw err;
      throw new HttpError(400, 'The upload was interrupted.');
    }
    if (size === 0) {
      unlinkSync(partial);
      throw new HttpError(400, 'The upload is empty.');
    }
    renameSync(partial, full);
    registerFile(svc, path, uid, size);
    return c.body(null, 200, { ETag: `"${size}"` });
  });

  app.on(['GET', 'HEAD'], '/storage/*', (c) => serveFile(c, svc, pathBelow(c, '/storage/')));
}

/** Sends a stored file, answering byte-range requests. */
export function serveFile(c: Context, svc: Service, path: string, fullPath?: string, contentType?: string): Response {
  const full = fullPath ?? storagePath(svc, path);
  if (!full || !existsSync(full) || !statSync(full).isFile()) throw new HttpError(404, 'File not found.');
  const size = statSync(full).size;
  const headers: Record<string, string> = {
    'Content-Type': contentType ?? contentTypeOf(full),
    'Accept-Ranges': 'bytes',
    'Cache-Control': 'public, max-age=3600',
  };
  const range = c.req.header('range');
  let start = 0;
  let end = size - 1;
  let status: 200 | 206 = 200;
  if (range) {
    const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
    if (!m || (m[1] === '' && m[2] === '')) {
      return new Response(null, { status: 416, headers: { 'Content-Range': `bytes */${size}` } });
    }
    if (m[1] === '') {
      start = Math.max(0, size - Number(m[2]));
    } else {
      start = Number(m[1]);
      if (m[2] !== '') end = Math.min(Number(m[2]), size - 1);
    }
    if (start >= size || start > end) {
      return new Response(null, { status: 416, headers: { 'Content-Range': `bytes */${size}` } });
    }
    status = 206;
    headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
  }
  headers['Content-Length'] = String(end - start + 1);
  if (c.req.method === 'HEAD' || size === 0) return new Response(null, { status, headers });
  const stream = Readable.toWeb(createReadStream(full, { start, end })) as unknown as ReadableStream;
  return new Response(stream, { status, headers });
}

export function storageFile(svc: Service, path: string): string {
  return join(svc.storageDir, path);
}
