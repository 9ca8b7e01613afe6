// The mailbox page: each sign-in link shown twice, as the web link and as the quillmere: link
// the desktop program opens, with every address escaped so that a hostile one stays text.
import fc from 'fast-check';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sendSignInLink } from '../src/routes/accounts.ts';
import { startHarness, type Harness } from './helpers.ts';

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ seed: 'none' });
});
afterAll(() => h.close());

interface Mail {
  email: string;
  code: string;
  link: string;
  app_link: string;
}

const decode = (s: string) =>
  s.replace(/&(#\d+|amp|lt|gt|quot);/g, (_, e: string) =>
    e.startsWith('#') ? String.fromCharCode(Number(e.slice(1))) : ({ amp: '&', lt: '<', gt: '>', quot: '"' } as Record<string, string>)[e],
  );

/** Names of every element the page opens: an injected address would add its own. */
const elements = (html: string) => [...new Set([...html.matchAll(/<([a-zA-Z][a-zA-Z0-9]*)/g)].map((m) => m[1].toLowerCase()))].sort();

interface Anchor {
  attrs: Record<string, string>;
  text: string;
}

/** The anchors of a piece of the page, attribute by attribute; anything else inside a tag fails the read. */
function anchors(html: string): Anchor[] {
  return [...html.matchAll(/<a\b([^>]*)>([^<]*)<\/a>/g)].map(([, inside, text]) => {
    const attrs: Record<string, string> = {};
    const rest = inside.replace(/\s+([a-z]+)="([^"]*)"/g, (_, name: string, value: string) => {
      expect(attrs, `attribute ${name} twice`).not.toHaveProperty(name);
      expect(value, 'a bare & in an attribute').toMatch(/^(?:[^&]|&(?:#\d+|amp|lt|gt|quot);)*$/);
      attrs[name] = decode(value);
      return '';
    });
    expect(rest.trim(), 'unquoted or stray text inside an <a> tag').toBe('');
    return { attrs, text: decode(text) };
  });
}

const rows = (html: string) => [...html.matchAll(/<tr>([\s\S]*?)<\/tr>/g)].map((m) => m[1]).filter((row) => !row.includes('<th>'));

async function page(query = ''): Promise<string> {
  const res = await fetch(`${h.url}dev/mailbox${query}`, { headers: { Accept: 'text/html' } });
  expect(res.status).toBe(200);
  expect(res.headers.get('content-type')).toContain('text/html');
  return res.text();
}

async function mails(email: string): Promise<Mail[]> {
  const res = await h.api('GET', `dev/mailbox.json?email=${encodeURIComponent(email)}`);
  expect(res.status).toBe(200);
  return res.body.data;
}

/** The quillmere: link read as the desktop program reads it: host and path name the screen. */
function asOpened(appLink: string) {
  const url = new URL(appLink);
  return { scheme: url.protocol, route: `/${url.host}${url.pathname}`, code: url.searchParams.get('code'), email: url.searchParams.get('email'), keys: [...url.searchParams.keys()] };
}

/** One address's rows: each a filter link, the web link and the quillmere: link, carrying its own code and address. */
async function expectRowsFor(email: string) {
  const sent = await mails(email);
  expect(sent.length).toBeGreaterThan(0);
  const html = await page(`?email=${encodeURIComponent(email)}`);
  const shown = rows(html);
  expect(shown).toHaveLength(sent.length);
  sent.forEach((mail, i) => {
    expect(mail.email).toBe(email);
    expect(asOpened(mail.app_link)).toEqual({ scheme: 'quillmere:', route: '/magic-link/consume', code: mail.code, email, keys: ['code', 'email'] });
    expect([...new URL(mail.app_link).searchParams]).toEqual([...new URL(mail.link).searchParams]);
    const [filter, web, app, ...extra] = anchors(shown[i]);
    expect(extra).toEqual([]);
    expect(filter).toEqual({ attrs: { href: `?email=${encodeURIComponent(email)}` }, text: email });
    expect(web).toEqual({ attrs: { href: mail.link }, text: mail.link });
    expect(app).toEqual({ attrs: { class: 'app', href: mail.app_link }, text: 'Open in Quillmere' });
  });
  expect(decode(html.match(/Showing <b>([^<]*)<\/b>/)![1])).toBe(email);
  return html;
}

describe('the mailbox page', () => {
  it('shows a note when nothing was sent yet', async () => {
    expect(await page('?email=nobody%40example.org')).toContain('No links yet');
  });

  it('gives each link as the web link and as a quillmere: link, newest first, matching the JSON', async () => {
    for (const email of ['one@example.org', 'two@example.org', 'three@example.org']) {
      expect((await h.api('POST', 'api/auth/send-magic-link', { body: { email } })).status).toBe(200);
    }
    const all: Mail[] = (await h.api('GET', 'dev/mailbox.json')).body.data;
    const shown = rows(await page()).map((row) => anchors(row).map((a) => a.attrs.href));
    expect(shown.slice(0, 3)).toEqual(all.slice(0, 3).map((m) => [`?email=${encodeURIComponent(m.email)}`, m.link, m.app_link]));
    expect(all.slice(0, 3).map((m) => m.email)).toEqual(['three@example.org', 'two@example.org', 'one@example.org']);
    expect((await h.api('GET', 'dev/mailbox/latest?email=two%40example.org')).body.data.app_link).toBe(all[1].app_link);
  });

  const plain = 'plain@example.org';
  it.each([
    ['markup', '<script>alert(1)</script>@x.example'],
    ['a closed attribute and a new element', '"><svg/onload=alert(1)>@x.example'],
    ['a new attribute', 'a"onmouseover="alert(1)@x.example'],
    ['single quotes', "o'brien'onfocus='x@x.example"],
    ['entities', '&lt;b&gt;&amp;@x.example'],
    ['a second code in the query', 'me&code=AAAAAAAA@x.example'],
    ['a fragment and a query', 'x#top?email=y@x.example'],
  ])('keeps an address with %s as text, in its row and in both links', async (_label, email) => {
    for (const address of [plain, email]) {
      expect((await h.api('POST', 'api/auth/send-magic-link', { body: { email: address } })).status).toBe(200);
    }
    const structure = elements(await expectRowsFor(plain));
    expect(elements(await expectRowsFor(email))).toEqual(structure);
  });

  it('holds for any address made of characters that mean something in markup or in a link', async () => {
    const unit = fc.constantFrom(...`abc.-_+<>"'&;=?#/%:!()*`.split(''));
    sendSignInLink(h.svc.service, plain);
    const structure = elements(await expectRowsFor(plain));
    let n = 0;
    await fc.assert(
      fc.asyncProperty(fc.string({ unit, minLength: 1, maxLength: 24 }), async (local) => {
        const email = `${local}${++n}@x.example`;
        sendSignInLink(h.svc.service, email);
        expect(elements(await expectRowsFor(email))).toEqual(structure);
      }),
      { numRuns: 40 },
    );
  });
});
