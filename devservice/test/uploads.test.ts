import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevService } from '../src/index.ts';
import { startHarness, type Harness } from './helpers.ts';

let h: Harness;
let token: string;
beforeAll(async () => {
  h = await startHarness({ seed: 'demo' });
  token = (await h.signIn('demo@quillmere.test')).token;
});
afterAll(() => h.close());

const bytes = Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 256));

async function grant(name = 'c6d1b0c4-1f5a-4a8e-9a43-3b4b7e2a9d10.png', t = token) {
  const res = await h.api('POST', 'api/generate-presigned-url', { token: t, body: { file_name: name } });
  expect(res.status).toBe(200);
  return res.body.data as { file_path: string; presigned_url: string; headers: Record<string, string> };
}

describe('presigned uploads', () => {
  it('stores a file at the granted address and serves it back with its type and byte ranges', async () => {
    const g = await grant();
    expect(g.file_path).toMatch(/^uploads\/[0-9a-f]{16}\/c6d1b0c4-.*\.png$/);
    expect(g.headers).toEqual({});
    const put = await fetch(g.presigned_url, { method: 'PUT', body: bytes, headers: { 'Content-Type': 'image/png' } });
    expect(put.status).toBe(200);
    const url = `${h.url}storage/${g.file_path}`;
    const whole = await fetch(url);
    expect(whole.headers.get('content-type')).toBe('image/png');
    expect(Buffer.from(await whole.arrayBuffer())).toEqual(bytes);
    const part = await fetch(url, { headers: { Range: 'bytes=10-19' } });
    expect(part.status).toBe(206);
    expect(part.headers.get('content-range')).toBe('bytes 10-19/1000');
    expect(Buffer.from(await part.arrayBuffer())).toEqual(bytes.subarray(10, 20));
    const tail = await fetch(url, { headers: { Range: 'bytes=-5' } });
    expect(Buffer.from(await tail.arrayBuffer())).toEqual(bytes.subarray(995));
    expect((await fetch(url, { headers: { Range: 'bytes=5000-' } })).status).toBe(416);

    // The stored path can be sent in a message and comes back as an address.
    const sent = await h.api('POST', 'api/chat-groups/1/messages', { token, body: { type: 'image', media: { url: g.file_path, width: 10, height: 10 } } });
    expect(sent.status).toBe(201);
    expect(sent.body.data.media_url).toBe(url);
  });

  it.each([
    { waveform: [0, 0, 84, 100, 0], status: 201 },
    { waveform: Array.from({ length: 64 }, (_, i) => i % 101), status: 201 },
    { waveform: [-1, 50], status: 422 },
    { waveform: [50, 101], status: 422 },
    { waveform: [1.5], status: 422 },
    { waveform: Array.from({ length: 65 }, () => 1), status: 422 },
  ])('a voice note with the levels $waveform answers $status', async ({ waveform, status }) => {
    const g = await grant('6a1f2b3c-4d5e-4f60-8a71-9b8c7d6e5f40.m4a');
    await fetch(g.presigned_url, { method: 'PUT', body: bytes, headers: { 'Content-Type': 'audio/mp4' } });
    const sent = await h.api('POST', 'api/chat-groups/1/messages', {
      token,
      body: { type: 'audio', media: { url: g.file_path, duration_ms: 3000, waveform } },
    });
    expect(sent.status).toBe(status);
    if (status === 201) expect(sent.body.data.waveform).toEqual(waveform);
    else expect(Object.keys(sent.body.errors).join()).toMatch(/^media\.waveform/);
  });

  it('refuses an altered, expired or re-aimed address and stores nothing', async () => {
    const g = await grant();
    const u = new URL(g.presigned_url);
    const altered = new URL(u);
    altered.searchParams.set('signature', '0'.repeat(64));
    expect((await fetch(altered, { method: 'PUT', body: bytes })).status).toBe(403);
    const otherPath = new URL(u);
    otherPath.pathname = otherPath.pathname.replace(/\/[^/]+$/, '/other.png');
    expect((await fetch(otherPath, { method: 'PUT', body: bytes })).status).toBe(403);
    const longer = new URL(u);
    longer.searchParams.set('expires', String(Number(u.searchParams.get('expires')) + 3600));
    expect((await fetch(longer, { method: 'PUT', body: bytes })).status).toBe(403);
    await h.api('POST', 'dev/test/clock', { body: { advance_ms: 16 * 60_000 } });
    try {
      const expired = await fetch(u, { method: 'PUT', body: bytes });
      expect(expired.status).toBe(403);
      expect((await expired.json()).message).toMatch(/expired/);
    } finally {
      await h.api('POST', 'dev/test/reset');
    }
    expect((await fetch(`${h.url}storage/${g.file_path}`)).status).toBe(404);
    // A granted but never uploaded file cannot be used.
    const res = await h.api('POST', 'api/chat-groups/1/messages', { token, body: { type: 'image', media: { url: g.file_path } } });
    expect(res.status).toBe(422);
  });

  it.each([['../../etc/passwd'], ['no-extension'], ['evil.exe'], ['a b.png'], ['']])('refuses the file name %j', async (name) => {
    const res = await h.api('POST', 'api/generate-presigned-url', { token, body: { file_name: name } });
    expect(res.status).toBe(422);
  });

  it("another member's upload cannot be claimed, and storage paths cannot escape", async () => {
    const { token: other } = await h.signIn('someone.else@example.org');
    const g = await grant('x.png', other);
    await fetch(g.presigned_url, { method: 'PUT', body: bytes });
    const res = await h.api('POST', 'api/chat-groups/1/messages', { token, body: { type: 'image', media: { url: g.file_path } } });
    expect(res.status).toBe(422);
    expect((await fetch(`${h.url}storage/..%2F..%2Fpackage.json`)).status).toBe(404);
  });

  it('seed media are served: pictures, and the video clip with ranges when ffmpeg made it', async () => {
    const png = await fetch(`${h.url}storage/seed/photos/photo-1.png`);
    expect(png.status).toBe(200);
    const head = Buffer.from(await png.arrayBuffer()).subarray(0, 8);
    expect(head).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    const clip = await fetch(`${h.url}storage/seed/video/office-tour.mp4`, { headers: { Range: 'bytes=0-15' } });
    if (clip.status !== 404) {
      expect(clip.status).toBe(206);
      expect(clip.headers.get('content-type')).toBe('video/mp4');
      expect(Buffer.from(await clip.arrayBuffer()).toString('latin1', 4, 8)).toBe('ftyp');
    }
  });
});

describe('update feed and pages', () => {
  it('answers 204 without an update folder, and serves the manifest and packages from one', async () => {
    expect((await fetch(`${h.url}desktop/latest.json`)).status).toBe(204);
    const dir = mkdtempSync(join(tmpdir(), 'updates-'));
    writeFileSync(join(dir, 'latest.json'), JSON.stringify({ version: '0.6.0', notes: 'Faster', platforms: {} }));
    writeFileSync(join(dir, 'quillmere-0.6.0'), Buffer.alloc(2048, 7));
    const other = await startDevService({ port: 0, seed: 'none', updatesDir: dir, log: () => {} });
    try {
      const manifest = await fetch(`${other.url}desktop/latest.json`);
      expect(await manifest.json()).toMatchObject({ version: '0.6.0' });
      const pkg = await fetch(`${other.url}desktop/quillmere-0.6.0`, { headers: { Range: 'bytes=0-99' } });
      expect(pkg.status).toBe(206);
      expect((await pkg.arrayBuffer()).byteLength).toBe(100);
      expect((await fetch(`${other.url}desktop/..%2Flatest.json`)).status).toBe(404);
    } finally {
      await other.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('serves a web build with the types browsers need, and its document for app routes', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'web-'));
    writeFileSync(join(dir, 'index.html'), '<!doctype html><div id="root"></div>');
    writeFileSync(join(dir, 'main-abcd1234.js'), 'export {};');
    writeFileSync(join(dir, 'main-abcd1234.css'), 'body{}');
    writeFileSync(join(dir, 'crown.svg'), '<svg/>');
    const web = await startDevService({ port: 0, seed: 'none', webDir: dir, log: () => {} });
    try {
      const cases = [
        ['main-abcd1234.js', 'text/javascript'],
        ['main-abcd1234.css', 'text/css'],
        ['crown.svg', 'image/svg+xml'],
        ['chat/42', 'text/html'],
      ];
      for (const [path, type] of cases) {
        const res = await fetch(web.url + path);
        expect(res.status, path).toBe(200);
        expect(res.headers.get('content-type'), path).toContain(type);
      }
      expect(await (await fetch(`${web.url}chat/42`)).text()).toContain('id="root"');
    } finally {
      await web.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('serves the terms, the privacy policy and a sign-in page for mailed links', async () => {
    for (const path of ['terms-and-conditions', 'privacy-policy', 'magic-link/consume?code=ABC&email=a%40b.co']) {
      const res = await fetch(h.url + path);
      expect(res.status).toBe(200);
      expect(res.headers.get('content-type')).toContain('text/html');
    }
  });
});
