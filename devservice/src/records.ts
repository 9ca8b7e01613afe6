import { mediaUrl, type Service } from './service.ts';

/** Row shapes as stored, and their JSON forms as the API sends them. */

export interface UserRow {
  id: number;
  email: string;
  name: string | null;
  profile_image: string | null;
  mobile_number: string | null;
  job_title: string | null;
  company: string | null;
  location: string | null;
  bio: string | null;
  accept_terms_and_privacy: number;
  notify_push_enabled: number;
  notify_email_updates: number;
  notify_sms_alerts: number;
  notify_mentions_replies: number;
  notify_messages: number;
  notify_promotions: number;
  has_crest_pass: number;
  crown_years: number | null;
  is_partner: number;
  has_valid_subscription: number;
  created_at: string;
  updated_at: string;
}

export const NOTIFY_KEYS = [
  'notify_push_enabled',
  'notify_email_updates',
  'notify_sms_alerts',
  'notify_mentions_replies',
  'notify_messages',
  'notify_promotions',
] as const;

export function profileComplete(u: UserRow): boolean {
  return !!(u.name && u.name.trim() && u.job_title && u.job_title.trim());
}

export function currentUserJson(svc: Service, u: UserRow) {
  return {
    id: u.id,
    name: u.name,
    email: u.email,
    profile_image: u.profile_image,
    profile_image_url: mediaUrl(svc, u.profile_image),
    mobile_number: u.mobile_number,
    job_title: u.job_title,
    company: u.company,
    location: u.location,
    bio: u.bio,
    accept_terms_and_privacy: !!u.accept_terms_and_privacy,
    profile_complete: profileComplete(u),
    notify_push_enabled: !!u.notify_push_enabled,
    notify_email_updates: !!u.notify_email_updates,
    notify_sms_alerts: !!u.notify_sms_alerts,
    notify_mentions_replies: !!u.notify_mentions_replies,
    notify_messages: !!u.notify_messages,
    notify_promotions: !!u.notify_promotions,
    membership_crown: u.has_crest_pass ? { type: 'crest', years: u.crown_years } : null,
    has_valid_subscription: !!u.has_valid_subscription,
    has_crest_pass: !!u.has_crest_pass,
  };
}

export type MemberSummary = ReturnType<typeof memberSummary>;

export function memberSummary(svc: Service, u: UserRow) {
  return {
    id: u.id,
    name: u.name,
    profile_image_url: mediaUrl(svc, u.profile_image),
    job_title: u.job_title,
    company: u.company,
    location: u.location,
    bio: u.bio,
    is_partner: !!u.is_partner,
    has_crest_pass: !!u.has_crest_pass,
  };
}

export function mentionableJson(svc: Service, u: Pick<UserRow, 'id' | 'name' | 'profile_image' | 'has_crest_pass'>) {
  return { id: u.id, name: u.name, profile_image_url: mediaUrl(svc, u.profile_image), has_crest_pass: !!u.has_crest_pass };
}

/** Loads member summaries for a set of ids in one query. */
export function loadMembers(svc: Service, ids: Iterable<number | null>): Map<number, UserRow> {
  const unique = [...new Set([...ids].filter((id): id is number => typeof id === 'number'))];
  const out = new Map<number, UserRow>();
  for (let i = 0; i < unique.length; i += 500) {
    const chunk = unique.slice(i, i + 500);
    const rows = svc.db.prepare(`SELECT * FROM users WHERE id IN (${chunk.map(() => '?').join(',')})`).all(...chunk) as UserRow[];
    for (const r of rows) out.set(r.id, r);
  }
  return out;
}

/** Mention tokens `@[<id>:<name>]` inside a text. */
export function mentionedIds(text: string | null | undefined): number[] {
  if (!text) return [];
  const ids = new Set<number>();
  for (const m of text.matchAll(/@\[(\d+):[^\]]+\]/g)) ids.add(Number(m[1]));
  return [...ids];
}

export function plainText(text: string | null | undefined): string {
  return (text ?? '').replace(/@\[(\d+):([^\]]+)\]/g, '@$2');
}
