import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { ApiError } from "../api/errors";
import { meQuery, profileUpdate } from "./account";
import {
  CurrentUser,
  Faq,
  MemberSummary,
  MeResult,
  needsProfileSetup,
  nextPage,
  PageEnvelope,
} from "./records";

const user = {
  id: 5,
  email: "ana@example.com",
  name: "Ana",
  profile_complete: 1,
  accept_terms_and_privacy: "1",
};

describe("MemberSummary and CurrentUser", () => {
  it("reads an id sent as text and drops undeclared members", () => {
    expect(MemberSummary.parse({ id: "42", name: "Ana", secret: "x" })).toEqual({
      id: 42,
      name: "Ana",
      has_crest_pass: false,
    });
  });

  it.each([
    [{}, true],
    [{ notify_push_enabled: null }, false],
    [{ notify_push_enabled: 0 }, false],
    [{ notify_push_enabled: "true" }, true],
  ])("notify_push_enabled in %j reads as %j", (extra, value) => {
    expect(CurrentUser.parse({ ...user, ...extra }).notify_push_enabled).toBe(value);
  });

  it("gives every flag its default and keeps unknown crown members", () => {
    const me = CurrentUser.parse({
      ...user,
      membership_crown: { type: "gold", years: "3", colour: "#c9a227" },
    });
    expect(me).toMatchObject({
      accept_terms_and_privacy: true,
      profile_complete: true,
      notify_email_updates: true,
      notify_sms_alerts: false,
      notify_mentions_replies: true,
      notify_messages: true,
      notify_promotions: false,
      has_valid_subscription: false,
      has_crest_pass: false,
      membership_crown: { type: "gold", years: 3, colour: "#c9a227" },
    });
  });

  it("fails without an e-mail", () => {
    expect(CurrentUser.safeParse({ id: 1 }).success).toBe(false);
  });

  it("counts unread inbox entries as 0 when absent", () => {
    expect(MeResult.parse({ user }).unread_count).toBe(0);
    expect(MeResult.parse({ user, unread_count: "4" }).unread_count).toBe(4);
  });
});

describe("PageEnvelope and paging", () => {
  const page = PageEnvelope(Faq);
  const faq = { id: 1, question: "Q?", answer: "<p>A</p>" };

  it("needs current_page and last_page", () => {
    expect(page.safeParse({ data: [faq], last_page: 2 }).success).toBe(false);
    expect(page.parse({ data: [faq], current_page: "1", last_page: 2 })).toEqual({
      data: [faq],
      current_page: 1,
      last_page: 2,
    });
  });

  it.each([
    [1, 3, 2],
    [2, 3, 3],
    [3, 3, null],
    [1, 1, null],
    [1, 0, null],
  ])("page %d of %d is followed by %j", (current_page, last_page, next) => {
    expect(nextPage({ current_page, last_page })).toBe(next);
  });
});

describe("needsProfileSetup", () => {
  const member = CurrentUser.parse(user);
  it.each([
    [{}, false],
    [{ profile_complete: false }, true],
    [{ accept_terms_and_privacy: false }, true],
    [{ name: "" }, true],
    [{ name: "   " }, true],
    [{ name: null }, true],
  ])("%j needs set-up: %j", (change, needs) => {
    expect(needsProfileSetup({ ...member, ...change })).toBe(needs);
  });

  it("is false while the member is unknown", () => {
    expect(needsProfileSetup(null)).toBe(false);
  });
});

describe("meQuery and profileUpdate", () => {
  it("is enabled only with a token and does not retry 401 or 403", () => {
    expect(meQuery({ token: () => null }).enabled).toBe(false);
    const q = meQuery({ token: () => "t" });
    expect([q.enabled, q.queryKey, q.staleTime, q.refetchInterval]).toEqual([true, ["me"], 60_000, 60_000]);
    const retry = q.retry as (n: number, e: unknown) => boolean;
    expect(retry(0, new ApiError(401, "x"))).toBe(false);
    expect(retry(0, new ApiError(403, "x"))).toBe(false);
    expect(retry(0, new ApiError(404, "x"))).toBe(true);
    expect(retry(1, new ApiError(500, "x"))).toBe(true);
    expect(retry(2, new ApiError(500, "x"))).toBe(false);
  });

  it("replaces the cached member with the update's answer", () => {
    const client = new QueryClient();
    const answer = MeResult.parse({ user: { ...user, name: "Ana B" }, unread_count: 2 });
    client.setQueryData(["me"], MeResult.parse({ user }));
    profileUpdate(client).onSuccess?.(answer, { name: "Ana B" }, undefined, undefined as never);
    expect(client.getQueryData(["me"])).toEqual(answer);
  });
});
