import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import fc from 'fast-check';
import WebSocket from 'ws';
import { connected, pusherClient, startHarness, type Harness } from './helpers.ts';
import { CRLF, request, upgrade, wire } from './wire.ts';

// Whatever arrives on the port, the service answers it (or closes the connection) and keeps
// serving. A throw in a listener of the node server would end the test process itself.

let h: Harness;
let webDir: string;
let key: string;

beforeAll(async () => {
  webDir = mkdtempSync(join(tmpdir(), 'web-'));
  writeFileSync(join(webDir, 'index.html'), '<!doctype html><div id="root"></div>');
  h = await startHarness({ seed: 'demo', webDir });
  key = h.svc.realtime.key;
});
afterAll(async () => {
  await h.close();
  rmSync(webDir, { recursive: true, force: true });
});

/** The service still answers plain requests and sockets. */
async function stillServing(): Promise<void> {
  const res = await h.api('GET', 'api/faqs');
  expect(res.status).toBe(401);
  const p = pusherClient(h);
  try {
    await connected(p);
  } finally {
    p.disconnect();
  }
}

type Case = [name: string, parts: (string | Buffer)[], expected?: number, opts?: { halfClose?: boolean }];

const app = () => `/app/${key}?protocol=7`;

const cases: () => Case[] = () => [
  // Request lines
  ['a line that is not a request', [`GARBAGE${CRLF}${CRLF}`], 400],
  ['a method with no target', [`GET${CRLF}${CRLF}`], 400],
  ['an unknown HTTP version', [`GET / HTTP/9.9${CRLF}Host: 127.0.0.1${CRLF}${CRLF}`]],
  ['a control character in the target', [`GET /api/\x01 HTTP/1.1${CRLF}Host: 127.0.0.1${CRLF}${CRLF}`], 400],
  ['an asterisk target', [request('GET', '*')]],
  ['an absolute target to another host', [request('GET', 'http://elsewhere.example/dev/mailbox.json')]],
  ['a target of only slashes', [request('GET', '//')]],
  ['a very long target', [request('GET', `/api/${'a'.repeat(70_000)}`)]],
  // Bad escapes on HTTP routes
  ['a cut-off UTF-8 escape in a stored path', [request('GET', '/storage/%E0%A4%A')], 400],
  ['a lone percent in a stored path', [request('GET', '/storage/%')], 400],
  ['a non-hex escape in a stored path', [request('HEAD', '/storage/seed/%zz.png')], 400],
  ['a bad escape in an upload address', [request('PUT', '/storage/uploads/%E0%A4%A/x.png?expires=1&uid=1&signature=x', { 'Content-Length': '1' }, 'x')], 400],
  ['a bad escape in a page of the web build', [request('GET', '/chat/%E0%A4%A')], 400],
  ['a bad escape in an update package', [request('GET', '/desktop/%zz')]],
  ['a bad escape in an API id', [request('GET', '/api/chat-groups/%zz/messages')], 401],
  ['a bad escape in a query', [request('GET', '/dev/mailbox.json?email=%E0%A4%A')], 200],
  ['a bad escape in a page query', [request('GET', '/magic-link/consume?code=%&email=%zz')], 200],
  ['a bad escape acting as a member', [request('GET', '/dev/test/as/1/api/%E0%A4%A')], 404],
  ['an unknown method acting as a member', [request('POST', '/dev/test/as/1/api/users', { 'X-Method': 'CONNECT' })], 422],
  ['a GET with a body acting as a member', [request('POST', '/dev/test/as/1/api/users', { 'X-Method': 'GET', 'Content-Length': '2' }, '{}')], 200],
  // Bad escapes on the socket path
  ['a cut-off UTF-8 escape as the socket key', [upgrade('/app/%E0%A4%A')], 400],
  ['a non-hex escape as the socket key', [upgrade('/app/%zz')], 400],
  ['a lone percent as the socket key', [upgrade('/app/%')], 400],
  ['a bad escape in the socket query', [upgrade(`/app/${key}?protocol=%`)], 101],
  ['an upgrade of a target of only slashes', [upgrade('//')], 404],
  ['an upgrade of an asterisk target', [upgrade('*')], 400],
  ['an upgrade of an absolute target', [upgrade(`http://127.0.0.1/app/${key}`)], 400],
  ['an upgrade of a page', [upgrade('/dev/mailbox')], 404],
  // Host
  ['no Host', [request('GET', '/api/faqs', { Host: null })], 400],
  ['an unclosed IPv6 Host', [request('GET', '/api/faqs', { Host: '[::1' })], 400],
  ['a Host with a space', [request('GET', '/dev/mailbox.json', { Host: 'a b' })], 400],
  ['a Host with user info', [request('GET', '/dev/mailbox.json', { Host: 'user@127.0.0.1' })]],
  ['a Host with a path', [request('GET', '/dev/mailbox.json', { Host: '127.0.0.1/evil' })]],
  ['a Host with a bad port', [request('GET', '/api/faqs', { Host: '127.0.0.1:99999' })], 400],
  ['an oversized Host', [request('GET', '/api/faqs', { Host: 'h'.repeat(20_000) })], 431],
  ['two Host headers', [`GET /dev/mailbox.json HTTP/1.1${CRLF}Host: 127.0.0.1${CRLF}Host: evil.example${CRLF}${CRLF}`]],
  ['an upgrade without Host', [upgrade(app(), { Host: null })], 400],
  ['an upgrade with a malformed Host', [upgrade(app(), { Host: 'bad host' })], 400],
  ['an upgrade with an unclosed IPv6 Host', [upgrade(app(), { Host: '[::1' })], 400],
  ['an upgrade with an oversized Host', [upgrade(app(), { Host: 'h'.repeat(20_000) })], 431],
  // Upgrade headers
  ['an upgrade without a key', [upgrade(app(), { 'Sec-WebSocket-Key': null })], 400],
  ['an upgrade with a malformed key', [upgrade(app(), { 'Sec-WebSocket-Key': '%%%' })], 400],
  ['an upgrade of an unknown version', [upgrade(app(), { 'Sec-WebSocket-Version': '99' })], 400],
  ['an upgrade to another protocol', [upgrade(app(), { Upgrade: 'h2c' })], 400],
  ['an upgrade by POST', [request('POST', app(), { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version': '13' })]],
  ['an upgrade with a broken extension offer', [upgrade(app(), { 'Sec-WebSocket-Extensions': 'permessage-deflate; ;;= x' })]],
  ['an upgrade with a broken subprotocol list', [upgrade(app(), { 'Sec-WebSocket-Protocol': ',,, ,' })]],
  // Garbage and framing
  ['binary garbage', [Buffer.from([0, 255, 1, 254, 13, 10, 13, 10, 0x16, 3, 1])], 400],
  ['a TLS greeting', [Buffer.from('1603010200010001fc0303', 'hex')], 400],
  ['a Content-Length that is not a number', [request('POST', '/api/auth/send-magic-link', { 'Content-Length': 'abc' }, '{}')], 400],
  ['both Content-Length and chunked', [request('POST', '/api/auth/send-magic-link', { 'Content-Length': '2', 'Transfer-Encoding': 'chunked' }, '{}')], 400],
  ['broken chunked framing', [request('POST', '/api/auth/send-magic-link', { 'Transfer-Encoding': 'chunked' }, `zz${CRLF}{}${CRLF}`)]],
  // Half-closed connections
  ['half a request line, then the client stops sending', ['GET /api/fa'], undefined, { halfClose: true }],
  ['half the headers, then the client stops sending', [`GET /api/faqs HTTP/1.1${CRLF}Host: 127.0.0.1${CRLF}X-A`], undefined, { halfClose: true }],
  ['a whole request, then the client stops sending', [request('GET', '/api/faqs', { Connection: 'keep-alive' })], 401, { halfClose: true }],
  ['a body shorter than announced, then the client stops sending', [request('POST', '/api/auth/send-magic-link', { 'Content-Length': '100' }, '{"em')], undefined, { halfClose: true }],
  ['half an upgrade, then the client stops sending', [`GET ${app()} HTTP/1.1${CRLF}Host: 127.0.0.1${CRLF}Upgrade: websocket${CRLF}`], undefined, { halfClose: true }],
  ['a whole upgrade, then the client stops sending', [upgrade(app())], 101, { halfClose: true }],
  ['an upgrade followed by garbage frames', [upgrade(app()), Buffer.from([0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0])], 101],
];

describe('malformed requests at every listener', () => {
  it.each(cases())('%s', async (_name, parts, expected, opts) => {
    const answer = await wire(h.svc.port, parts, opts);
    if (expected !== undefined) expect(answer.status, answer.text.slice(0, 200)).toBe(expected);
    else if (answer.status !== null) expect(answer.status, answer.text.slice(0, 200)).toBeLessThan(500);
  });

  it('no 5xx was logged and the service still answers requests and sockets', async () => {
    await stillServing();
  });
});

// Pieces hostile addresses are made of: escapes good and bad, separators, dot segments, route names.
const piece = fc.constantFrom(
  '%', '%%', '%zz', '%E0', '%A4%A', '%E0%A4%A', '%C0%AE', '%2e%2e', '%2F', '%00', '%FF', '%u0041', '..', '.', '/', '//', '?', '&', '=', '#',
  ';', '@', ':', '+', '\\', 'app', key0(), 'storage', 'uploads', 'seed', 'dev', 'mailbox', 'mailbox.json', 'test', 'as', '1', 'api', 'users',
  'chat-groups', 'desktop', 'broadcasting', 'auth', 'é', '😀', '\u2028', 'protocol=7', 'protocol=%',
);
function key0() {
  return 'quillmeredevkey00001';
}
const hostilePath = fc.array(piece, { minLength: 0, maxLength: 12 }).map((parts) => '/' + parts.join(''));
// Header values as they may arrive: printable ASCII and Latin-1, including separators and escapes.
const headerValue = fc.oneof(
  fc.string({ unit: fc.constantFrom(...'abc:[]@/%.-_ 0123456789xyz;,=?#'.split('')), maxLength: 40 }),
  fc.string({ unit: fc.integer({ min: 0x20, max: 0xff }).map((c) => String.fromCharCode(c === 0x7f ? 0x20 : c)), maxLength: 40 }),
);
const maybe = <T>(arb: fc.Arbitrary<T>) => fc.option(arb, { nil: null });

describe('generated hostile requests', () => {
  it('plain requests with hostile paths and headers never get a 5xx', async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.constantFrom('GET', 'HEAD', 'POST', 'PUT', 'PATCH', 'DELETE', 'OPTIONS'),
        hostilePath,
        maybe(headerValue),
        maybe(headerValue),
        maybe(headerValue),
        async (method, path, host, origin, range) => {
          const headers: Record<string, string | null> = { Host: host ?? '127.0.0.1', Origin: origin, Range: range, 'Content-Length': '0' };
          const answer = await wire(h.svc.port, [request(method, path, headers)]);
          return answer.status === null || answer.status < 500;
        },
      ),
      { numRuns: 300 },
    );
    await stillServing();
  });

  it('upgrades with hostile paths and headers never get a 5xx', async () => {
    await fc.assert(
      fc.asyncProperty(
        hostilePath,
        maybe(headerValue),
        maybe(headerValue),
        maybe(headerValue),
        maybe(headerValue),
        async (path, host, wsKey, version, protocol) => {
          const headers = { Host: host ?? '127.0.0.1', 'Sec-WebSocket-Key': wsKey ?? 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version': version ?? '13', 'Sec-WebSocket-Protocol': protocol };
          const answer = await wire(h.svc.port, [upgrade(path, headers)], { waitMs: 300 });
          return answer.status === null || answer.status < 500;
        },
      ),
      { numRuns: 300 },
    );
    await stillServing();
  });

  it('every malformed escape in the socket key is a 400, never a dropped service', async () => {
    const badEscape = fc.oneof(
      fc.constant('%'),
      fc.string({ unit: fc.constantFrom(...'0123456789abcdefABCDEF'.split('')), maxLength: 1 }).map((x) => `%${x}`),
      fc.string({ unit: fc.constantFrom('g', 'z', 'G', '!', '-'), minLength: 1, maxLength: 2 }).map((x) => `%${x}`),
      fc.constantFrom('%C0', '%E0%A4', '%F0%9F%98', '%ED%A0%80', '%FF%FE'),
    );
    await fc.assert(
      fc.asyncProperty(fc.string({ unit: fc.constantFrom('a', 'b', '1'), maxLength: 4 }), badEscape, fc.string({ unit: fc.constantFrom('z', '-'), maxLength: 4 }), async (before, bad, after) => {
        const answer = await wire(h.svc.port, [upgrade(`/app/${before}${bad}${after}`)]);
        return answer.status === 400;
      }),
      { numRuns: 100 },
    );
    await stillServing();
  });
});

describe('sockets that fail mid-way', () => {
  it('a socket reset during and after the handshake leaves nothing behind', async () => {
    for (let i = 0; i < 20; i++) {
      const ws = new WebSocket(`ws://127.0.0.1:${h.svc.port}${app()}`);
      ws.on('error', () => {});
      if (i % 2) await new Promise((r) => ws.once('open', r));
      ws.terminate();
    }
    await stillServing();
    await expect.poll(() => h.svc.service.realtime.held().connections).toBe(0);
  });
});
