import type { Hono } from 'hono';
import { HttpError } from '../http/envelope.ts';
import { readRawBody, BODY_LIMITS } from '../http/input.ts';
import { requireUser } from '../http/auth.ts';
import type { Service } from '../service.ts';

/** Channel authorisation for private and presence channels (`broadcasting/auth`). */
export function registerBroadcastAuth(app: Hono, svc: Service): void {
  app.post('/broadcasting/auth', async (c) => {
    const user = requireUser(c, svc);
    const raw = (await readRawBody(c, BODY_LIMITS.small)).toString('utf8');
    let body: Record<string, unknown> = {};
    const type = c.req.header('content-type') ?? '';
    if (type.includes('application/json')) {
      try {
        const parsed = JSON.parse(raw || '{}');
        if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) body = parsed;
        else throw new Error('not an object');
      } catch {
        throw new HttpError(400, 'The request body is not valid JSON.');
      }
    } else {
      body = Object.fromEntries(new URLSearchParams(raw));
    }
    const socketId = body.socket_id;
    const channel = body.channel_name;
    const errors: Record<string, string[]> = {};
    if (typeof socketId !== 'string' || !/^\d+\.\d+$/.test(socketId)) errors.socket_id = ['The socket id is invalid.'];
    if (typeof channel !== 'string' || channel === '') errors.channel_name = ['The channel name field is required.'];
    if (Object.keys(errors).length) throw new HttpError(422, Object.values(errors)[0]![0]!, errors);
    const name = channel as string;

    const groupMatch = /^(private|presence)-App\.Models\.Group\.(\d+)$/.exec(name);
    const userMatch = /^private-App\.Models\.User\.(\d+)$/.exec(name);
    let allowed = false;
    if (groupMatch) {
      allowed = !!svc.db.prepare('SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?').get(Number(groupMatch[2]), user.id);
    } else if (userMatch) {
      allowed = Number(userMatch[1]) === user.id;
    }
    if (!allowed) throw new HttpError(403, 'You may not join this channel.');

    if (name.startsWith('presence-')) {
      const channelData = JSON.stringify({ user_id: user.id, user_info: { id: user.id, name: user.name } });
      return c.json({ auth: svc.realtime.authSignature(socketId as string, name, channelData), channel_data: channelData });
    }
    return c.json({ auth: svc.realtime.authSignature(socketId as string, name) });
  });
}
