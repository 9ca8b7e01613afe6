import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './helpers.ts';

let h: Harness;
let token: string;
let groupId: number;
beforeAll(async () => {
  h = await startHarness({ seed: 'demo' });
  token = (await h.signIn('demo@quillmere.test')).token;
  const groups = await h.api('GET', 'api/chat-groups?per_page=100', { token });
  groupId = (groups.body.data.data as { id: number; locked: boolean }[]).find((g) => !g.locked)!.id;
});
afterAll(() => h.close());

const holds = async () => (await h.api('GET', 'dev/test/hold')).body.data as { path: string; method: string | null; waiting: number; caught: number }[];
const until = async (probe: () => Promise<boolean>) => {
  for (let i = 0; i < 100 && !(await probe()); i++) await new Promise((r) => setTimeout(r, 20));
};
const contents = async () => {
  const res = await h.api('GET', `api/chat-groups/${groupId}/messages?limit=50`, { token });
  return (res.body.data as { content: string | null }[]).map((m) => m.content);
};
const post = (content: string, signal?: AbortSignal) =>
  fetch(`${h.url}api/chat-groups/${groupId}/messages`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({ type: 'text', content }),
    signal,
  });

describe('holding requests for tests', () => {
  it('holds chat posts unanswered and unstored while reads go on; lifting lets them go with 503, and later posts are stored once', async () => {
    expect((await h.api('POST', 'dev/test/hold', { body: { chat_posts: true } })).status).toBe(200);
    let answered = false;
    const held = post('held one').then((r) => {
      answered = true;
      return r;
    });
    await until(async () => (await holds())[0]?.waiting === 1);
    expect(await holds()).toEqual([{ path: '/api/chat-groups/*/messages', method: 'POST', waiting: 1, caught: 1 }]);
    expect(await contents()).not.toContain('held one');
    expect(answered).toBe(false);

    await h.api('POST', 'dev/test/hold', { body: { chat_posts: true, on: false } });
    const res = await held;
    expect(res.status).toBe(503);
    expect(await holds()).toEqual([]);
    expect((await post('after the hold')).status).toBe(201);
    const after = await contents();
    expect(after.filter((c) => c === 'after the hold')).toHaveLength(1);
    expect(after).not.toContain('held one');
  });

  it('a hold by path and method catches only those; a request given up leaves it, and reset lifts every hold', async () => {
    await h.api('POST', 'dev/test/hold', { body: { path: '/api/chat-groups/**', method: 'post' } });
    expect((await h.api('GET', `api/chat-groups/${groupId}`, { token })).status).toBe(200);
    const giveUp = new AbortController();
    const abandoned = post('given up', giveUp.signal).catch(() => null);
    await until(async () => (await holds())[0]?.waiting === 1);
    giveUp.abort();
    await abandoned;
    await until(async () => (await holds())[0]?.waiting === 0);
    expect((await holds())[0]).toMatchObject({ waiting: 0, caught: 1 });

    const waiting = post('reset lets me go');
    await until(async () => (await holds())[0]?.waiting === 1);
    await h.api('POST', 'dev/test/reset');
    expect((await waiting).status).toBe(503);
    expect(await holds()).toEqual([]);
    expect(await contents()).not.toContain('given up');
  });

  it.each([
    [{}, 'path'],
    [{ path: 'x', on: 'sometimes' }, 'on'],
  ])('refuses %j', async (body, field) => {
    const res = await h.api('POST', 'dev/test/hold', { body });
    expect(res.status).toBe(422);
    expect(Object.keys(res.body.errors ?? {})).toContain(field);
  });
});
