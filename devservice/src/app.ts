import { Hono } from 'hono';
import type { MiddlewareHandler } from 'hono';
import { HttpError, failure } from './http/envelope.ts';
import type { Service } from './service.ts';
import { registerAccounts } from './routes/accounts.ts';
import { registerInbox } from './routes/inbox.ts';
import { registerChat } from './routes/chat.ts';
import { registerUploads } from './routes/uploads.ts';
import { registerBroadcastAuth } from './routes/realtime.ts';
import { registerCommunity } from './routes/community.ts';
import { registerMailbox, registerTestControls } from './routes/dev.ts';
import { registerPages } from './routes/pages.ts';

const ALLOW_METHODS = 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS';
const ALLOW_HEADERS = 'Authorization, Content-Type, Accept, App-Platform, App-Version, X-Socket-ID, Range';
const EXPOSE_HEADERS = 'Content-Range, Accept-Ranges, Content-Length, ETag';

const isDevRoute = (path: string) => path === '/dev' || path.startsWith('/dev/');

/**
 * Cross-origin rules. The development routes (mailbox, test controls) answer only
 * requests from the service's own origin and never carry CORS headers; the rest
 * answers cross-origin requests only from the configured web origins. A request
 * from any other origin, preflight or not, is refused before it does anything.
 */
function crossOrigin(svc: Service): MiddlewareHandler {
  return async (c, next) => {
    const dev = isDevRoute(c.req.path);
    if (dev && !svc.origins.servesHost(c.req.header('host'))) return failure(c, 403, 'This address is not served here.');
    const origin = c.req.header('origin');
    if (origin === undefined) return next();
    c.header('Vary', 'Origin', { append: true });
    if (dev ? !svc.origins.isOwn(origin) : !svc.origins.mayCallApi(origin)) {
      return failure(c, 403, 'Requests from this origin are not allowed.');
    }
    if (dev) return next();
    if (c.req.method === 'OPTIONS' && c.req.header('access-control-request-method')) {
      return c.body(null, 204, {
        'Access-Control-Allow-Origin': origin,
        'Access-Control-Allow-Methods': ALLOW_METHODS,
        'Access-Control-Allow-Headers': ALLOW_HEADERS,
        'Access-Control-Max-Age': '600',
        Vary: 'Origin',
      });
    }
    await next();
    c.res.headers.set('Access-Control-Allow-Origin', origin);
    c.res.headers.set('Access-Control-Expose-Headers', EXPOSE_HEADERS);
    if (!/\bOrigin\b/i.test(c.res.headers.get('Vary') ?? '')) c.res.headers.append('Vary', 'Origin');
  };
}

export function buildApp(svc: Service): Hono {
  const app = new Hono();

  app.use('*', crossOrigin(svc));

  const controls = svc.testControls;
  if (controls) {
    // Simulated latency and failures apply to everything but the test routes themselves.
    app.use('*', async (c, next) => {
      if (c.req.path.startsWith('/dev/') || c.req.method === 'OPTIONS') return next();
      if (controls.latencyMs > 0) await new Promise((r) => setTimeout(r, controls.latencyMs));
      const rule = controls.failures.find((f) => f.remaining > 0 && (!f.method || f.method === c.req.method) && f.pattern.test(c.req.path));
      if (rule) {
        rule.remaining--;
        if (rule.remaining === 0) controls.failures.splice(controls.failures.indexOf(rule), 1);
        return failure(c, rule.status as 500, rule.message);
      }
      const hold = controls.holds.find((h) => (!h.method || h.method === c.req.method) && h.pattern.test(c.req.path));
      if (hold) {
        hold.caught++;
        await new Promise<void>((release) => {
          const letGo = () => {
            hold.waiting.delete(letGo);
            release();
          };
          hold.waiting.add(letGo);
          c.req.raw.signal.addEventListener('abort', letGo, { once: true });
        });
        // The request was never handled: nothing of it is stored.
        return failure(c, 503, 'Held by a test and let go unanswered.');
      }
      return next();
    });
  }

  registerAccounts(app, svc);
  registerInbox(app, svc);
  registerChat(app, svc);
  registerUploads(app, svc);
  registerBroadcastAuth(app, svc);
  registerCommunity(app, svc);
  registerMailbox(app, svc);
  if (controls) registerTestControls(app, svc);
  registerPages(app, svc);

  app.notFound((c) => failure(c, 404, 'Not found.'));
  app.onError((err, c) => {
    if (err instanceof HttpError) return failure(c, err.status, err.message, err.errors);
    svc.log(JSON.stringify({ event: 'error', method: c.req.method, path: c.req.path, error: String((err as Error).stack ?? err) }));
    return failure(c, 500, 'Server error.');
  });
  return app;
}
