import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './helpers.ts';

let h: Harness;
let me: { token: string; user: any };
let other: { token: string; user: any };

beforeAll(async () => {
  h = await startHarness({ seed: 'demo' });
  me = await h.signIn('demo@quillmere.test');
  other = await h.signIn('writer@example.org');
  await h.api('PATCH', 'api/users', { token: other.token, body: { name: 'Wren Writer' } });
});
afterAll(() => h.close());

const feedIds = async (token: string, query = '') => {
  const res = await h.api('GET', `api/feed?per_page=50${query}`, { token });
  expect(res.status).toBe(200);
  return res.body.data.data.map((p: any) => p.id) as number[];
};

describe('feed and posts', () => {
  it('pages the seeded feed newest first with the page envelope', async () => {
    const first = await h.api('GET', 'api/feed?page=1&per_page=15', { token: me.token });
    expect(first.body.data).toMatchObject({ current_page: 1, last_page: 6, per_page: 15, total: 80 });
    expect(first.body.data.data[0]).toMatchObject({ type: 'POST', user: { id: expect.any(Number) }, images: expect.any(Array) });
    const times = first.body.data.data.map((p: any) => p.created_at);
    expect([...times].sort().reverse()).toEqual(times);
    const last = await h.api('GET', 'api/feed?page=6&per_page=15', { token: me.token });
    expect(last.body.data.data).toHaveLength(5);
    expect((await h.api('GET', 'api/feed?page=0', { token: me.token })).status).toBe(422);
  });

  it('searches text literally and filters by category', async () => {
    const created = await h.api('POST', 'api/posts', { token: other.token, body: { content: 'Budget is 100% spent_already', post_category_id: 2, images: [] } });
    expect(created.status).toBe(201);
    expect(await feedIds(me.token, '&search=100%25%20spent_')).toEqual([created.body.data.id]);
    expect(await feedIds(me.token, '&search=zzz%25')).toEqual([]);
    const inCategory = await h.api('GET', 'api/feed?category_id=2&per_page=50', { token: me.token });
    expect(inCategory.body.data.data.every((p: any) => p.post_category_id === 2)).toBe(true);
  });

  it('creates a post with photos, limits photos to ten, and edits and deletes only its own', async () => {
    const paths = Array.from({ length: 11 }, () => 'seed/photos/photo-1.png');
    const tooMany = await h.api('POST', 'api/posts', { token: other.token, body: { content: 'x', images: paths } });
    expect(tooMany.status).toBe(422);
    const empty = await h.api('POST', 'api/posts', { token: other.token, body: { content: '  ', images: [] } });
    expect(empty.status).toBe(422);
    const post = await h.api('POST', 'api/posts', { token: other.token, body: { content: 'Photos', images: paths.slice(0, 2) } });
    const id = post.body.data.id;
    expect(post.body.data.images).toHaveLength(2);
    expect((await h.api('PATCH', `api/posts/${id}`, { token: me.token, body: { content: 'mine now' } })).status).toBe(403);
    expect((await h.api('DELETE', `api/posts/${id}`, { token: me.token })).status).toBe(403);
    const edited = await h.api('PATCH', `api/posts/${id}`, { token: other.token, body: { removed_images: [post.body.data.images[0].id], content: 'Edited' } });
    expect(edited.body.data).toMatchObject({ content: 'Edited', is_edited: true, images: [{ id: post.body.data.images[1].id }] });
    expect((await h.api('PATCH', `api/posts/${id}`, { token: other.token, body: { removed_images: [999999] } })).status).toBe(422);
    expect((await h.api('DELETE', `api/posts/${id}`, { token: other.token })).status).toBe(200);
    expect((await h.api('GET', `api/posts/${id}`, { token: me.token })).status).toBe(404);
  });

  it('likes and saves are per member and idempotent; saved posts list newest save first', async () => {
    const id = (await h.api('POST', 'api/posts', { token: other.token, body: { content: 'Like me' } })).body.data.id;
    const liked = await h.api('POST', `api/posts/${id}/likes`, { token: me.token });
    await h.api('POST', `api/posts/${id}/likes`, { token: me.token });
    expect(liked.body.data).toMatchObject({ likes_count: 1, liked_by_user: true });
    const seenByOther = await h.api('GET', `api/posts/${id}`, { token: other.token });
    expect(seenByOther.body.data).toMatchObject({ likes_count: 1, liked_by_user: false });
    const unliked = await h.api('DELETE', `api/posts/${id}/likes`, { token: me.token });
    expect(unliked.body.data).toMatchObject({ likes_count: 0, liked_by_user: false });

    await h.api('POST', `api/posts/${id}/save`, { token: me.token });
    const saved = await h.api('GET', 'api/saved-posts', { token: me.token });
    expect(saved.body.data.data[0]).toMatchObject({ id, is_saved: true, saved_at: expect.any(String) });
    await h.api('DELETE', `api/posts/${id}/save`, { token: me.token });
    const after = await h.api('GET', 'api/saved-posts', { token: me.token });
    expect(after.body.data.data.some((p: any) => p.id === id)).toBe(false);
  });
});

describe('comments', () => {
  it('nest in two levels and notify the post author, the replied-to member and the mentioned', async () => {
    const third = await h.signIn('third@example.org');
    await h.api('PATCH', 'api/users', { token: third.token, body: { name: 'Theo Third' } });
    const postId = (await h.api('POST', 'api/posts', { token: other.token, body: { content: 'Discuss' } })).body.data.id;
    const top = await h.api('POST', 'api/comments', { token: me.token, body: { post_id: postId, content: 'First!', parent_id: null } });
    expect(top.status).toBe(201);
    const reply = await h.api('POST', 'api/comments', { token: third.token, body: { post_id: postId, content: 'Reply', parent_id: top.body.data.id } });
    const deep = await h.api('POST', 'api/comments', { token: other.token, body: { post_id: postId, content: `deeper @[${me.user.id}:Ann Lee]`, parent_id: reply.body.data.id } });
    expect(deep.body.data.parent_id).toBe(top.body.data.id);

    const list = await h.api('GET', `api/posts/${postId}/comments?threaded=1`, { token: me.token });
    expect(list.body.data.total).toBe(1);
    expect(list.body.data.data[0]).toMatchObject({ id: top.body.data.id, replies_count: 2, children: [{ content: 'Reply' }, { content: expect.stringContaining('deeper') }] });
    const post = await h.api('GET', `api/posts/${postId}`, { token: me.token });
    expect(post.body.data.comments_count).toBe(3);

    const kinds = async (token: string) => (await h.api('GET', 'api/notifications?per_page=5', { token })).body.data.data.map((n: any) => n.type_id);
    expect((await kinds(other.token)).slice(0, 2)).toEqual([1, 1]); // comment and reply on the post
    expect((await kinds(me.token)).slice(0, 2)).toEqual([9, 10]); // mentioned in a comment, and a reply to my comment
    expect((await kinds(third.token))[0]).toBe(10); // the deeper reply answers Theo's reply

    expect((await h.api('PATCH', `api/comments/${top.body.data.id}`, { token: other.token, body: { content: 'no' } })).status).toBe(403);
    const edited = await h.api('PATCH', `api/comments/${top.body.data.id}`, { token: me.token, body: { content: 'First, edited' } });
    expect(edited.body.data).toMatchObject({ is_edited: true, children: [{}, {}] });
    await h.api('DELETE', `api/comments/${top.body.data.id}`, { token: me.token });
    const gone = await h.api('GET', `api/posts/${postId}`, { token: me.token });
    expect(gone.body.data.comments_count).toBe(0);
  });

  it.each([
    [{ post_id: 999999, content: 'x' }, 'post_id'],
    [{ post_id: 1, content: '' }, 'content'],
    [{ post_id: 'one', content: 'x' }, 'post_id'],
    [{ post_id: 1, content: 'x', parent_id: 999999 }, 'parent_id'],
  ])('refuses %j', async (body, field) => {
    const res = await h.api('POST', 'api/comments', { token: me.token, body });
    expect(res.status).toBe(422);
    expect(Object.keys(res.body.errors)).toContain(field);
  });
});

describe('moderation', () => {
  it("blocking leaves the blocked member's posts and comments out for the blocker only", async () => {
    const postId = (await h.api('POST', 'api/posts', { token: other.token, body: { content: 'Blocked soon' } })).body.data.id;
    const mine = (await h.api('POST', 'api/posts', { token: me.token, body: { content: 'Mine' } })).body.data.id;
    await h.api('POST', 'api/comments', { token: other.token, body: { post_id: mine, content: 'comment from other' } });
    expect(await feedIds(me.token)).toContain(postId);

    const block = await h.api('POST', 'api/moderation/blocks', { token: me.token, body: { user_id: other.user.id } });
    expect(block.status).toBe(200);
    expect(await feedIds(me.token)).not.toContain(postId);
    expect(await feedIds(h.svc ? (await h.signIn('bystander@example.org')).token : '')).toContain(postId);
    expect((await h.api('GET', `api/posts/${postId}`, { token: me.token })).status).toBe(404);
    const comments = await h.api('GET', `api/posts/${mine}/comments`, { token: me.token });
    expect(comments.body.data.data).toEqual([]);
    // The blocked member can no longer comment on the blocker's post.
    expect((await h.api('POST', 'api/comments', { token: other.token, body: { post_id: mine, content: 'again' } })).status).toBe(422);

    const blocks = await h.api('GET', 'api/moderation/blocks?page=1&per_page=30', { token: me.token });
    expect(blocks.body).toMatchObject({ success: true, current_page: 1, last_page: 1, total: 1 });
    expect(blocks.body.data[0]).toMatchObject({ blocked_user_id: other.user.id, blocked: { id: other.user.id, name: 'Wren Writer' } });

    expect((await h.api('DELETE', `api/moderation/blocks/${other.user.id}`, { token: me.token })).status).toBe(200);
    expect((await h.api('DELETE', `api/moderation/blocks/${other.user.id}`, { token: me.token })).status).toBe(404);
    expect(await feedIds(me.token)).toContain(postId);
    expect((await h.api('POST', 'api/moderation/blocks', { token: me.token, body: { user_id: me.user.id } })).status).toBe(422);
  });

  it('hidden posts leave the feed of the member who hid them', async () => {
    const id = (await feedIds(me.token))[0]!;
    await h.api('POST', 'api/moderation/hidden-posts', { token: me.token, body: { post_id: id } });
    expect(await feedIds(me.token)).not.toContain(id);
    expect((await h.api('GET', `api/posts/${id}`, { token: me.token })).body.data.is_hidden).toBe(true);
    await h.api('DELETE', `api/moderation/hidden-posts/${id}`, { token: me.token });
    expect(await feedIds(me.token)).toContain(id);
  });

  it.each([
    [{ content_type: 'post', content_id: 1, reason: 'spam' }, 201],
    [{ content_type: 'user', content_id: 2, reason: 'other', description: 'Rude' }, 201],
    [{ content_type: 'user', content_id: 2, reason: 'other' }, 422],
    [{ content_type: 'post', content_id: 1, reason: 'boring' }, 422],
    [{ content_type: 'planet', content_id: 1, reason: 'spam' }, 422],
    [{ content_type: 'post', content_id: 999999, reason: 'spam' }, 422],
  ])('report %j answers %i', async (body, status) => {
    expect((await h.api('POST', 'api/moderation/reports', { token: me.token, body })).status).toBe(status);
  });
});

describe('directory, experiences and perks', () => {
  it('pages and searches partners', async () => {
    const first = await h.api('GET', 'api/partners?page=1&per_page=15', { token: me.token });
    expect(first.body.data).toMatchObject({ current_page: 1, last_page: 4, total: 60 });
    expect(first.body.data.data[0]).toMatchObject({ company_name: expect.any(String), uploads_full: expect.any(Array), locked: false });
    const found = await h.api('GET', 'api/partners?search=3M', { token: me.token });
    expect(found.body.data.data.map((p: any) => p.company_name)).toEqual(['3M Events Europe']);
  });

  it('lists experiences twelve at a time and the perks', async () => {
    const ex = await h.api('GET', 'api/experiences?page=1&per_page=12', { token: me.token });
    expect(ex.body.data.data).toHaveLength(12);
    expect(ex.body.data.data[0]).toMatchObject({ id: 1, title: 'Spring Assistants Summit', url: expect.stringMatching(/^https:/), price: { member_display: '£80' } });
    const perks = await h.api('GET', 'api/perks', { token: me.token });
    expect(perks.body.data.perks.length).toBeGreaterThan(0);
    expect(perks.body.data.limits.length).toBeGreaterThan(0);
  });

  it('mentionable members search by name and leave out the member', async () => {
    const res = await h.api('GET', 'api/mentionable-users?q=wren', { token: me.token });
    expect(res.body.data.data).toEqual([{ id: other.user.id, name: 'Wren Writer', profile_image_url: null, has_crest_pass: false }]);
    const self = await h.api('GET', 'api/mentionable-users?q=Ann%20Lee', { token: me.token });
    expect(self.body.data.data).toEqual([]);
  });
});

describe('inbox', () => {
  it('pages, filters unread, marks read and unread, and deletes only own entries', async () => {
    const unread = await h.api('GET', 'api/notifications?unread=true&per_page=15', { token: me.token });
    const entry = unread.body.data.data[0];
    expect(entry.read_at).toBeNull();
    const count = (await h.api('GET', 'api/users', { token: me.token })).body.data.unread_count;
    await h.api('PATCH', `api/notifications/${entry.notification_id}`, { token: me.token, body: { status: 1 } });
    expect((await h.api('GET', 'api/users', { token: me.token })).body.data.unread_count).toBe(count - 1);
    await h.api('PATCH', `api/notifications/${entry.notification_id}`, { token: me.token, body: { status: 2 } });
    expect((await h.api('GET', 'api/users', { token: me.token })).body.data.unread_count).toBe(count);
    expect((await h.api('PATCH', `api/notifications/${entry.notification_id}`, { token: me.token, body: { status: 3 } })).status).toBe(422);
    expect((await h.api('PATCH', `api/notifications/${entry.notification_id}`, { token: other.token, body: { status: 1 } })).status).toBe(404);
    expect((await h.api('DELETE', `api/notifications/${entry.notification_id}`, { token: other.token })).status).toBe(404);
    expect((await h.api('DELETE', `api/notifications/${entry.notification_id}`, { token: me.token })).status).toBe(200);
    expect((await h.api('GET', 'api/users', { token: me.token })).body.data.unread_count).toBe(count - 1);
  });
});
