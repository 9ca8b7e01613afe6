import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import http from 'node:http';
import { startDevService } from '../src/index.ts';
import { DEFAULT_WEB_ORIGINS } from '../src/http/origins.ts';
import { startHarness, type Harness } from './helpers.ts';

interface Reply {
  status: number;
  headers: http.IncomingHttpHeaders;
  body: string;
}

/** A request with exactly these headers (fetch would not send a Host or some Origins as given). */
function call(port: number, method: string, path: string, headers: Record<string, string> = {}, body?: string): Promise<Reply> {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: { ...headers, ...(body ? { 'Content-Type': 'application/json' } : {}) } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode!, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

let h: Harness;
let token: string;
let own: string;

beforeAll(async () => {
  h = await startHarness({ seed: 'demo' });
  token = (await h.signIn('demo@quillmere.test')).token;
  own = new URL(h.url).origin;
  await h.api('POST', 'api/auth/send-magic-link', { body: { email: 'demo@quillmere.test' } });
});
afterAll(() => h.close());

// Origins a page could send from. Only `allowed` ones may call the API; none but the
// service's own may reach the development routes.
const origins: [label: string, origin: () => string, api: boolean, dev: boolean][] = [
  ["the service's own origin", () => own, true, true],
  ["the service's own port by the name localhost", () => own.replace('127.0.0.1', 'localhost'), true, true],
  ['the Vite dev server', () => 'http://127.0.0.1:5173', true, false],
  ['the Vite dev server by the name localhost', () => 'http://localhost:5173', true, false],
  ['an unrelated site', () => 'https://evil.example', false, false],
  ['null (sandboxed frames, files)', () => 'null', false, false],
  ['a look-alike subdomain', () => 'http://127.0.0.1.evil.example:5173', false, false],
  ['a look-alike suffix', () => 'http://127.0.0.1:5173.evil.example', false, false],
  ['another port', () => 'http://127.0.0.1:51730', false, false],
  ['another scheme', () => 'https://127.0.0.1:5173', false, false],
  ['a trailing slash', () => 'http://127.0.0.1:5173/', false, false],
  ['upper case', () => 'HTTP://127.0.0.1:5173', false, false],
  ['user info before the allowed host', () => 'http://localhost:5173@evil.example', false, false],
  ['a list of origins', () => `${own} https://evil.example`, false, false],
  ['an empty origin', () => '', false, false],
];

const devRoutes: [label: string, method: string, path: string, body?: string][] = [
  ['mailbox page', 'GET', '/dev/mailbox'],
  ['mailbox.json', 'GET', '/dev/mailbox.json'],
  ['newest link', 'GET', '/dev/mailbox/latest?email=demo%40quillmere.test'],
  ['sign-in control', 'POST', '/dev/test/sign-in', '{"email":"csrf@example.org"}'],
  ['latency control', 'POST', '/dev/test/latency', '{"ms":0}'],
  ['acting as a member', 'POST', '/dev/test/as/1/api/chat-groups/1/messages', '{"content":"from a page"}'],
];

const apiRoutes: [label: string, method: string, path: string, body?: string][] = [
  ['the signed-in member', 'GET', '/api/users'],
  ['sending a sign-in link', 'POST', '/api/auth/send-magic-link', '{"email":"x@example.org"}'],
  ['channel authorisation', 'POST', '/broadcasting/auth', '{"socket_id":"1.2","channel_name":"private-App.Models.User.1"}'],
  ['a stored file', 'GET', '/storage/seed/photos/photo-1.png'],
];

describe('development routes answer their own origin only, never with CORS headers', () => {
  for (const [route, method, path, body] of devRoutes) {
    it.each(origins)(`${route} from %s`, async (_label, origin, _api, dev) => {
      const res = await call(h.svc.port, method, path, { Origin: origin(), Authorization: `Bearer ${token}` }, body);
      expect(res.headers['access-control-allow-origin']).toBeUndefined();
      if (dev) expect(res.status, res.body).toBeLessThan(300);
      else expect(res.status, res.body).toBe(403);
    });

    it.each(origins)(`${route}: a preflight from %s is refused`, async (_label, origin) => {
      const res = await call(h.svc.port, 'OPTIONS', path, { Origin: origin(), 'Access-Control-Request-Method': method, 'Access-Control-Request-Headers': 'content-type' });
      expect(res.status).toBeGreaterThanOrEqual(400);
      expect(res.headers['access-control-allow-origin']).toBeUndefined();
      expect(res.headers['access-control-allow-methods']).toBeUndefined();
    });
  }

  it('without an Origin (the address bar, other programs) they answer', async () => {
    const res = await call(h.svc.port, 'GET', '/dev/mailbox.json');
    expect(res.status).toBe(200);
    expect(JSON.parse(res.body).data[0]).toMatchObject({ email: 'demo@quillmere.test' });
    expect(res.headers['access-control-allow-origin']).toBeUndefined();
  });

  it.each([
    ['a site name pointed at this machine', 'evil.example', 403],
    ['the same with a port', 'evil.example:4010', 403],
    ['a site under localhost', 'app.localhost', 200],
    ['localhost', 'localhost', 200],
    ['an IPv4 address', '127.0.0.1', 200],
    ['an IPv6 address', '[::1]', 200],
  ])('the mailbox behind the Host %s (%s) answers %d', async (_label, host, status) => {
    const res = await call(h.svc.port, 'GET', '/dev/mailbox.json', { Host: host });
    expect(res.status).toBe(status);
  });
});

describe('API answers cross-origin requests from the configured web origins only', () => {
  for (const [route, method, path, body] of apiRoutes) {
    it.each(origins)(`${route} from %s`, async (_label, origin, api) => {
      const from = origin();
      const res = await call(h.svc.port, method, path, { Origin: from, Authorization: `Bearer ${token}` }, body);
      if (api) {
        expect(res.status, res.body).toBeLessThan(300);
        expect(res.headers['access-control-allow-origin']).toBe(from);
        expect(res.headers.vary).toMatch(/Origin/);
      } else {
        expect(res.status, res.body).toBe(403);
        expect(res.headers['access-control-allow-origin']).toBeUndefined();
      }
    });

    it.each(origins)(`${route}: a preflight from %s`, async (_label, origin, api) => {
      const from = origin();
      const res = await call(h.svc.port, 'OPTIONS', path, {
        Origin: from,
        'Access-Control-Request-Method': method,
        'Access-Control-Request-Headers': 'authorization, content-type, x-socket-id',
      });
      if (api) {
        expect(res.status).toBe(204);
        expect(res.headers['access-control-allow-origin']).toBe(from);
        expect(res.headers['access-control-allow-methods']).toContain(method);
        expect(res.headers['access-control-allow-headers']).toMatch(/Authorization/);
      } else {
        expect(res.status).toBe(403);
        expect(res.headers['access-control-allow-origin']).toBeUndefined();
      }
    });
  }

  it('a refused origin changes nothing: no sign-in link is sent', async () => {
    const email = 'refused.origin@example.org';
    const res = await call(h.svc.port, 'POST', '/api/auth/send-magic-link', { Origin: 'https://evil.example' }, JSON.stringify({ email }));
    expect(res.status).toBe(403);
    expect((await h.api('GET', `dev/mailbox/latest?email=${encodeURIComponent(email)}`)).status).toBe(404);
  });
});

describe('the allowed web origins are a setting', () => {
  it('defaults to the Vite servers on loopback', () => {
    expect(DEFAULT_WEB_ORIGINS).toContain('http://127.0.0.1:5173');
    expect(DEFAULT_WEB_ORIGINS).toContain('http://localhost:5173');
  });

  it('a configured list replaces the defaults, and the public URL counts as the service itself', async () => {
    const dev = await startDevService({ port: 0, seed: 'none', log: () => {}, webOrigins: ['https://app.example.test:8443/'], publicUrl: 'http://web.example.test:9000' });
    try {
      const from = async (origin: string, path = '/api/faqs') => (await call(dev.port, 'GET', path, { Origin: origin })).status;
      expect(await from('https://app.example.test:8443')).toBe(401);
      expect(await from('http://127.0.0.1:5173')).toBe(403);
      expect(await from('http://web.example.test:9000')).toBe(401);
      expect(await from('http://web.example.test:9000', '/dev/mailbox.json')).toBe(200);
      // The public URL's host name is served; other names are not.
      expect((await call(dev.port, 'GET', '/dev/mailbox.json', { Host: 'web.example.test:9000' })).status).toBe(200);
      expect((await call(dev.port, 'GET', '/dev/mailbox.json', { Host: 'app.example.test:8443' })).status).toBe(403);
      expect(await from('https://app.example.test:8443', '/dev/mailbox.json')).toBe(403);
    } finally {
      await dev.close();
    }
  });

  it.each([['not an origin'], ['ftp://files.example'], ['http://a.example/path'], ['http://a.example?x=1']])('refuses to start with the web origin %j', async (origin) => {
    await expect(startDevService({ port: 0, seed: 'none', log: () => {}, webOrigins: [origin] })).rejects.toThrow(/not a web origin/);
  });
});
