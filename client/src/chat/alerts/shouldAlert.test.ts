import { describe, expect, it } from "vitest";
import { type AlertPrefs, defaultAlertPrefs } from "./alertPrefs";
import { shouldAlert } from "./shouldAlert";

const now = Date.UTC(2025, 2, 1, 9, 0, 0);
const me = 7;
const group = 12;
const mentioning = "Can you check this @[7:Ann Lee]?";
const plain = "Lunch is here";

type Case = {
  level: string | null;
  mode?: AlertPrefs["mode"];
  mentioned: boolean;
  muted?: boolean;
  paused?: boolean;
  disabled?: boolean;
  alerts: boolean;
};

function prefsFor(c: Case): AlertPrefs {
  return {
    ...defaultAlertPrefs,
    enabled: !c.disabled,
    mode: c.mode ?? "all",
    mutedGroups: c.muted ? [3, group] : [3],
    pausedUntil: c.paused ? now + 1 : now,
  };
}

describe("whether a new message alerts", () => {
  it.each<Case>([
    { level: "all", mentioned: false, alerts: true },
    { level: "all", mentioned: true, alerts: true },
    { level: null, mentioned: false, alerts: true },
    { level: "something new", mentioned: false, alerts: true },
    { level: "mentions", mentioned: false, alerts: false },
    { level: "mentions", mentioned: true, alerts: true },
    { level: "none", mentioned: true, alerts: false },
    { level: "all", mode: "mentions", mentioned: false, alerts: false },
    { level: "all", mode: "mentions", mentioned: true, alerts: true },
    { level: null, mode: "mentions", mentioned: false, alerts: false },
    { level: null, mode: "mentions", mentioned: true, alerts: true },
    { level: "mentions", mode: "mentions", mentioned: true, alerts: true },
    { level: "none", mode: "mentions", mentioned: true, alerts: false },
    { level: "all", mentioned: true, muted: true, alerts: false },
    { level: "mentions", mentioned: true, muted: true, alerts: false },
    { level: "all", mentioned: true, paused: true, alerts: false },
    { level: "mentions", mode: "mentions", mentioned: true, paused: true, alerts: false },
    { level: "all", mentioned: true, disabled: true, alerts: false },
    { level: null, mentioned: true, disabled: true, alerts: false },
  ])(
    "level $level, mode $mode, mentioned $mentioned, muted $muted, paused $paused, disabled $disabled → $alerts",
    (c) => {
      expect(shouldAlert(group, c.mentioned ? mentioning : plain, me, c.level, prefsFor(c), now)).toBe(
        c.alerts,
      );
    },
  );

  it.each<[string, string | null, number | null, boolean]>([
    ["the member's token", "hi @[7:Ann]", 7, true],
    ["the token with an empty name", "@[7:]", 7, true],
    ["the token among others", "@[70:Bo] and @[7:Ann Lee]", 7, true],
    ["a longer id starting with the member's", "@[70:Bo]", 7, false],
    ["another member's id ending with the member's", "@[17:Cy]", 7, false],
    ["the id without its colon", "@[7] or @[7 :Ann]", 7, false],
    ["the name without the token", "Ann, can you look?", 7, false],
    ["no content (a picture only)", null, 7, false],
    ["the member's id not known yet", "@[7:Ann]", null, false],
  ])("a mentions-only group alerts for %s: %s", (_name, content, myId, alerts) => {
    expect(shouldAlert(group, content, myId, "mentions", defaultAlertPrefs, now)).toBe(alerts);
  });
});
