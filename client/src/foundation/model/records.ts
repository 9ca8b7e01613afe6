import type { z } from "zod";
import {
  closedRecord,
  flag,
  list,
  num,
  openRecord,
  optionalBool,
  optionalNum,
  optionalText,
  requiredText,
} from "./read";

/** The author of a post or comment, a member card. */
export const MemberSummary = closedRecord({
  id: num,
  name: optionalText,
  profile_image_url: optionalText,
  job_title: optionalText,
  company: optionalText,
  location: optionalText,
  bio: optionalText,
  is_partner: optionalBool,
  has_crest_pass: flag(false),
});
export type MemberSummary = z.output<typeof MemberSummary>;

export const MembershipCrown = openRecord({ type: optionalText, years: optionalNum });

export const CurrentUser = closedRecord({
  id: num,
  name: optionalText,
  email: requiredText,
  profile_image: optionalText,
  profile_image_url: optionalText,
  mobile_number: optionalText,
  job_title: optionalText,
  company: optionalText,
  location: optionalText,
  bio: optionalText,
  accept_terms_and_privacy: flag(false),
  profile_complete: flag(false),
  notify_push_enabled: flag(true),
  notify_email_updates: flag(true),
  notify_sms_alerts: flag(false),
  notify_mentions_replies: flag(true),
  notify_messages: flag(true),
  notify_promotions: flag(false),
  membership_crown: MembershipCrown.nullish(),
  has_valid_subscription: flag(false),
  has_crest_pass: flag(false),
});
export type CurrentUser = z.output<typeof CurrentUser>;

export const MeResult = closedRecord({
  user: CurrentUser,
  /** Unread entries of the notifications inbox. */
  unread_count: num.optional().default(0),
});
export type MeResult = z.output<typeof MeResult>;

export const SignInResult = closedRecord({ user: CurrentUser, token: requiredText });
export type SignInResult = z.output<typeof SignInResult>;

export function PageEnvelope<T extends z.ZodType>(item: T) {
  return closedRecord({
    data: list(item),
    current_page: num,
    last_page: num,
    per_page: num.optional(),
    total: num.optional(),
  });
}
export type PageEnvelope<T> = {
  data: T[];
  current_page: number;
  last_page: number;
  per_page?: number;
  total?: number;
};

/** The page after this one, or null after the last. */
export function nextPage(page: Pick<PageEnvelope<unknown>, "current_page" | "last_page">): number | null {
  return page.current_page < page.last_page ? page.current_page + 1 : null;
}

export const Faq = closedRecord({
  id: num,
  order: optionalNum,
  question: requiredText,
  /** HTML. */
  answer: requiredText,
});
export type Faq = z.output<typeof Faq>;

/** The body of a profile update: only the members that change. Switches are sent as 1 or 0. */
export interface ProfileChange {
  name?: string;
  profile_image?: string;
  mobile_number?: string;
  job_title?: string;
  company?: string;
  location?: string;
  bio?: string;
  accept_terms_and_privacy?: 0 | 1;
  notify_push_enabled?: 0 | 1;
  notify_email_updates?: 0 | 1;
  notify_sms_alerts?: 0 | 1;
  notify_mentions_replies?: 0 | 1;
  notify_messages?: 0 | 1;
  notify_promotions?: 0 | 1;
}

export const onOff = (on: boolean): 0 | 1 => (on ? 1 : 0);

/** A member without a complete, accepted, named profile goes to set-up first. */
export function needsProfileSetup(member: CurrentUser | null | undefined): boolean {
  if (!member) return false;
  return !member.profile_complete || !member.accept_terms_and_privacy || !member.name?.trim();
}
