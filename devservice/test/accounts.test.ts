import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './helpers.ts';

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ seed: 'demo' });
});
afterAll(() => h.close());

async function latestCode(email: string): Promise<{ code: string; link: string }> {
  const res = await h.api('GET', `dev/mailbox/latest?email=${encodeURIComponent(email)}`);
  expect(res.status).toBe(200);
  return res.body.data;
}

describe('envelope and errors', () => {
  it.each([
    ['GET', 'api/users'],
    ['GET', 'api/chat-groups'],
    ['GET', 'api/feed'],
    ['POST', 'api/generate-presigned-url'],
    ['DELETE', 'api/user'],
  ])('%s %s without a token is 401 in the error envelope', async (method, path) => {
    const res = await h.api(method, path);
    expect(res.status).toBe(401);
    expect(res.body).toEqual({ success: false, message: 'Unauthenticated.' });
  });

  it('an unknown token is 401', async () => {
    const res = await h.api('GET', 'api/users', { token: 'not-a-token' });
    expect(res.status).toBe(401);
  });

  it('malformed JSON, a non-object body and an oversized body are refused with a message', async () => {
    const bad = await h.api('POST', 'api/auth/send-magic-link', { raw: '{"email": ' });
    expect(bad.status).toBe(400);
    expect(bad.body).toMatchObject({ success: false, message: 'The request body is not valid JSON.' });
    const list = await h.api('POST', 'api/auth/send-magic-link', { raw: '["a@b.co"]' });
    expect(list.status).toBe(400);
    const big = await h.api('POST', 'api/auth/send-magic-link', { body: { email: 'x@y.zz', pad: 'a'.repeat(40_000) } });
    expect(big.status).toBe(413);
    expect(big.body.success).toBe(false);
  });

  it('unknown routes are 404 in the envelope', async () => {
    const res = await h.api('GET', 'api/nothing-here');
    expect(res.status).toBe(404);
    expect(res.body).toEqual({ success: false, message: 'Not found.' });
  });
});

describe('sign-in by magic link', () => {
  it('sends a link to the mailbox, swaps it once, and creates the account on first use', async () => {
    const email = 'new.person@example.org';
    const sent = await h.api('POST', 'api/auth/send-magic-link', { body: { email } });
    expect(sent.status).toBe(200);
    expect(sent.body.success).toBe(true);
    const { code, link } = await latestCode(email);
    expect(link).toBe(`${h.url}magic-link/consume?code=${code}&email=${encodeURIComponent(email)}`);

    const swap = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email, code } });
    expect(swap.status).toBe(200);
    expect(swap.body.data.user).toMatchObject({ email, name: null, profile_complete: false, accept_terms_and_privacy: false, notify_push_enabled: true, notify_sms_alerts: false });
    const token = swap.body.data.token;
    expect(typeof token).toBe('string');

    const me = await h.api('GET', 'api/users', { token });
    expect(me.body.data).toMatchObject({ user: { email }, unread_count: 0 });
    const groups = await h.api('GET', 'api/chat-groups', { token });
    expect(groups.body.data.total).toBeGreaterThan(0);

    const again = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email, code } });
    expect(again.status).toBe(422);
    expect(again.body.errors.code[0]).toMatch(/already been used/);
  });

  it('accepts the code in another letter case and the address in another case, answering the stored address', async () => {
    const email = 'demo@quillmere.test';
    await h.api('POST', 'api/auth/send-magic-link', { body: { email: 'DEMO@quillmere.test' } });
    const { code } = await latestCode(email);
    const swap = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email: 'Demo@Quillmere.Test', code: ` ${code.toLowerCase()} ` } });
    expect(swap.status).toBe(200);
    expect(swap.body.data.user.email).toBe(email);
    expect(swap.body.data.user.id).toBe(1);
  });

  it('a code is bound to its address', async () => {
    await h.api('POST', 'api/auth/send-magic-link', { body: { email: 'one@example.org' } });
    const { code } = await latestCode('one@example.org');
    const res = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email: 'two@example.org', code } });
    expect(res.status).toBe(422);
    const ok = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email: 'one@example.org', code } });
    expect(ok.status).toBe(200);
  });

  it('a code expires after 30 minutes', async () => {
    const email = 'late@example.org';
    await h.api('POST', 'api/auth/send-magic-link', { body: { email } });
    const { code } = await latestCode(email);
    await h.api('POST', 'dev/test/clock', { body: { advance_ms: 30 * 60_000 + 1000 } });
    try {
      const res = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email, code } });
      expect(res.status).toBe(422);
      expect(res.body.message).toMatch(/expired/);
    } finally {
      await h.api('POST', 'dev/test/reset');
    }
  });

  it('too many wrong guesses kill the live code', async () => {
    const email = 'guess@example.org';
    await h.api('POST', 'api/auth/send-magic-link', { body: { email } });
    const { code } = await latestCode(email);
    for (let i = 0; i < 5; i++) {
      const res = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email, code: `WRONG${i}` } });
      expect(res.status).toBe(422);
    }
    const res = await h.api('POST', 'api/auth/swap-code-for-token', { body: { email, code } });
    expect(res.status).toBe(422);
  });

  it.each([
    [{}, 'email', 'The email field is required.'],
    [{ email: 'not an address' }, 'email', 'The email field must be a valid email address.'],
    [{ email: 42 }, 'email', 'The email field must be a string.'],
  ])('send-magic-link refuses %j', async (body, field, message) => {
    const res = await h.api('POST', 'api/auth/send-magic-link', { body });
    expect(res.status).toBe(422);
    expect(res.body).toMatchObject({ success: false, message, errors: { [field]: [message] } });
  });

  it('the mailbox lists links as JSON and as a page', async () => {
    await h.api('POST', 'api/auth/send-magic-link', { body: { email: 'box@example.org' } });
    const json = await h.api('GET', 'dev/mailbox.json?email=box@example.org');
    expect(json.body.data[0]).toMatchObject({ email: 'box@example.org' });
    const negotiated = await h.api('GET', 'dev/mailbox?email=box@example.org');
    expect(negotiated.body.data[0].link).toContain('/magic-link/consume?code=');
    const page = await fetch(`${h.url}dev/mailbox`, { headers: { Accept: 'text/html' } });
    expect(page.headers.get('content-type')).toContain('text/html');
    expect(await page.text()).toContain('box@example.org');
  });
});

describe('profile', () => {
  it('changes only what is sent, clears with the empty text, and reports the profile complete', async () => {
    const { token } = await h.signIn('profile@example.org');
    const res = await h.api('PATCH', 'api/users', {
      token,
      body: { name: '  Pat Doe ', job_title: 'EA', company: 'Acme', accept_terms_and_privacy: 1, notify_promotions: 1, notify_push_enabled: 0 },
    });
    expect(res.status).toBe(200);
    expect(res.body.data.user).toMatchObject({ name: 'Pat Doe', job_title: 'EA', company: 'Acme', profile_complete: true, accept_terms_and_privacy: true, notify_promotions: true, notify_push_enabled: false });
    const cleared = await h.api('PATCH', 'api/users', { token, body: { company: '' } });
    expect(cleared.body.data.user).toMatchObject({ company: null, name: 'Pat Doe' });
  });

  it.each([
    [{ name: '' }, 'name'],
    [{ bio: 'x'.repeat(501) }, 'bio'],
    [{ mobile_number: '123456789012345678901' }, 'mobile_number'],
    [{ mobile_number: 'call me' }, 'mobile_number'],
    [{ notify_messages: 'maybe' }, 'notify_messages'],
    [{ profile_image: 'uploads/nothing/here.png' }, 'profile_image'],
    [{ job_title: ['EA'] }, 'job_title'],
  ])('refuses %j and changes nothing', async (body, field) => {
    const { token } = await h.signIn('strict@example.org');
    await h.api('PATCH', 'api/users', { token, body: { name: 'Strict', bio: 'kept' } });
    const res = await h.api('PATCH', 'api/users', { token, body: { ...body, location: 'Leeds' } });
    expect(res.status).toBe(422);
    expect(Object.keys(res.body.errors)).toContain(field);
    const me = await h.api('GET', 'api/users', { token });
    expect(me.body.data.user).toMatchObject({ name: 'Strict', bio: 'kept', location: null });
  });

  it('deleting the account ends its tokens and a new sign-in starts afresh', async () => {
    const { token, user } = await h.signIn('leaving@example.org');
    await h.api('PATCH', 'api/users', { token, body: { name: 'Leaving' } });
    const del = await h.api('DELETE', 'api/user', { token });
    expect(del.status).toBe(200);
    expect((await h.api('GET', 'api/users', { token })).status).toBe(401);
    const again = await h.signIn('leaving@example.org');
    expect(again.user.id).not.toBe(user.id);
    expect(again.user.name).toBeNull();
  });

  it('lists FAQs in order', async () => {
    const { token } = await h.signIn('demo@quillmere.test');
    const res = await h.api('GET', 'api/faqs', { token });
    expect(res.body.data.length).toBeGreaterThan(2);
    expect(res.body.data[0]).toMatchObject({ id: 1, order: 1, question: expect.any(String), answer: expect.stringContaining('<p>') });
  });
});
