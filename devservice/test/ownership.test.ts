import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './helpers.ts';

// Every route that stores a path a member sends must hold to the same rule:
// the member's own finished upload, or a shared seed file, and nothing else.

let h: Harness;
let mine: { token: string; user: any };
let theirs: { token: string; user: any };
const paths: Record<string, string> = {};

async function upload(token: string, name: string, body = true): Promise<string> {
  const g = await h.api('POST', 'api/generate-presigned-url', { token, body: { file_name: name } });
  expect(g.status).toBe(200);
  if (body) {
    const put = await fetch(g.body.data.presigned_url, { method: 'PUT', body: Buffer.alloc(64, 1) });
    expect(put.status).toBe(200);
  }
  return g.body.data.file_path;
}

beforeAll(async () => {
  h = await startHarness({ seed: 'demo' });
  mine = await h.signIn('owner@example.org');
  theirs = await h.signIn('other.owner@example.org');
  paths.own = await upload(mine.token, 'mine.png');
  paths.others = await upload(theirs.token, 'theirs.png');
  paths.granted = await upload(mine.token, 'never-sent.png', false);
  paths.ownVoice = await upload(mine.token, 'voice.m4a');
});
afterAll(() => h.close());

// Where a member names a stored picture, and how to read back what was kept.
const routes: { name: string; send(token: string, path: string): Promise<{ status: number; body: any }> }[] = [
  { name: 'profile picture', send: (token, path) => h.api('PATCH', 'api/users', { token, body: { profile_image: path } }) },
  { name: 'post photo', send: (token, path) => h.api('POST', 'api/posts', { token, body: { content: 'hi', images: [path] } }) },
  { name: 'chat picture', send: (token, path) => h.api('POST', 'api/chat-groups/1/messages', { token, body: { type: 'image', media: { url: path } } }) },
];

const cases: [string, () => string, boolean][] = [
  ['their own upload', () => paths.own!, true],
  ['a shared seed picture', () => 'seed/photos/photo-1.png', true],
  ["another member's upload", () => paths.others!, false],
  ['a granted address never uploaded', () => paths.granted!, false],
  ['their own upload of the wrong kind', () => paths.ownVoice!, false],
  ['an unknown path', () => 'uploads/0000000000000000/missing.png', false],
  ['a traversal to their own upload', () => `uploads/../${paths.own}`, false],
  ['a traversal through the other upload', () => `${paths.own}/../../${paths.others!.split('/').slice(1).join('/')}`, false],
  ['an encoded traversal', () => `uploads/..%2F..%2F${paths.others}`, false],
  ['an absolute path', () => `/${paths.own}`, false],
  ['an absolute address of their own upload', () => `${h.url}storage/${paths.own}`, false],
  ['a foreign absolute address', () => 'https://evil.example/pic.png', false],
  ['a data address', () => 'data:image/png;base64,iVBORw0KGgo=', false],
];

describe('stored paths in member input', () => {
  for (const route of routes) {
    it.each(cases)(`${route.name}: %s (accepted: %s)`, async (_label, path, accepted) => {
      const res = await route.send(mine.token, path());
      if (accepted) {
        expect(res.status, JSON.stringify(res.body)).toBeLessThan(300);
      } else {
        expect(res.status).toBe(422);
        expect(res.body.success).toBe(false);
      }
    });
  }

  it("a refused profile picture leaves the member's picture as it was", async () => {
    expect((await h.api('PATCH', 'api/users', { token: mine.token, body: { profile_image: paths.own } })).status).toBe(200);
    const refused = await h.api('PATCH', 'api/users', { token: mine.token, body: { profile_image: paths.others } });
    expect(refused.status).toBe(422);
    expect(Object.keys(refused.body.errors)).toEqual(['profile_image']);
    const me = await h.api('GET', 'api/users', { token: mine.token });
    expect(me.body.data.user.profile_image_url).toBe(`${h.url}storage/${paths.own}`);
  });
});
