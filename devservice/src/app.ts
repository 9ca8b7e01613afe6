import { Hono } from 'hono';
import { cors } from 'hono/cors';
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

export function buildApp(svc: Service): Hono {
  const app = new Hono();

  app.use(
    '*',
    cors({
      origin: (origin) => origin,
      allowMethods: ['GET', 'HEAD', 'POST', 'PUT', 'PATCH', 'DELETE', 'OPTIONS'],
      allowHeaders: ['Authorization', 'Content-Type', 'Accept', 'App-Platform', 'App-Version', 'X-Socket-ID', 'Range'],
      exposeHeaders: ['Content-Range', 'Accept-Ranges', 'Content-Length', 'ETag'],
      maxAge: 600,
    }),
  );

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
