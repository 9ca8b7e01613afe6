import type { Hono } from 'hono';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';
import { HttpError } from '../http/envelope.ts';
import { pathBelow } from '../http/input.ts';
import type { Service } from '../service.ts';
import { serveFile } from './uploads.ts';

const page = (title: string, body: string) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>
<style>body{font:16px/1.5 system-ui,sans-serif;max-width:44rem;margin:3rem auto;padding:0 1rem;color:#222}</style></head>
<body><h1>${title}</h1>${body}</body></html>`;

// Types of the web build's own files; uploads keep their narrower list.
const WEB_BUILD_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ttf': 'font/ttf',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
};

const escapeHtml = (s: string) => s.replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);

/** Fixed web pages, the update feed and the web build of the client. */
export function registerPages(app: Hono, svc: Service): void {
  app.get('/terms-and-conditions', (c) =>
    c.html(page('Terms of Use', '<p>These are the demo terms of the Quillmere community. Be kind, keep confidences, and credit each other\'s ideas.</p>')),
  );
  app.get('/privacy-policy', (c) =>
    c.html(page('Privacy Policy', '<p>This development service keeps its data on this computer only. Nothing leaves it.</p>')),
  );

  // Update feed: desktop/latest.json and the packages beside it. No folder or no manifest means no update (204).
  app.get('/desktop/:file{.+}', (c) => {
    const name = c.req.param('file');
    const manifest = svc.updatesDir ? join(svc.updatesDir, 'latest.json') : null;
    if (name === 'latest.json') {
      if (!manifest || !existsSync(manifest)) return c.body(null, 204);
      return c.body(readFileSync(manifest), 200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    }
    if (!svc.updatesDir || !/^[A-Za-z0-9._-]+$/.test(name) || name.startsWith('.')) throw new HttpError(404, 'File not found.');
    const full = resolve(svc.updatesDir, name);
    if (!full.startsWith(resolve(svc.updatesDir) + sep)) throw new HttpError(404, 'File not found.');
    return serveFile(c, svc, name, full);
  });

  // The web build, when one exists; otherwise a small page that shows the sign-in code.
  app.get('*', (c, next) => {
    const path = c.req.path;
    if (path.startsWith('/api/') || path.startsWith('/dev/') || path.startsWith('/storage/') || path.startsWith('/broadcasting/')) return next();
    const web = svc.webDir;
    if (web && existsSync(join(web, 'index.html'))) {
      const root = resolve(web);
      const full = resolve(root, '.' + pathBelow(c, ''));
      if (full.startsWith(root + sep) && existsSync(full) && statSync(full).isFile())
        return serveFile(c, svc, path, full, WEB_BUILD_TYPES[extname(full)] ?? 'application/octet-stream');
      return c.html(readFileSync(join(web, 'index.html'), 'utf8'));
    }
    if (path === '/magic-link/consume') {
      const code = c.req.query('code') ?? '';
      const email = c.req.query('email') ?? '';
      return c.html(
        page(
          'Sign in to Quillmere',
          `<p>No web build of the client is being served. Paste this code into the desktop program's sign-in screen${email ? ` for <b>${escapeHtml(email)}</b>` : ''}:</p><p style="font-size:2rem;letter-spacing:.1em"><code>${escapeHtml(code)}</code></p><p>Or open <a href="quillmere://magic-link/consume?code=${encodeURIComponent(code)}&amp;email=${encodeURIComponent(email)}">the link in Quillmere</a>.</p>`,
        ),
      );
    }
    if (path === '/') {
      return c.html(page('Quillmere devservice', '<p>The API is under <code>/api/</code>. Sign-in links are in the <a href="/dev/mailbox">mailbox</a>.</p>'));
    }
    return next();
  });
}
