import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { ChatMessage, Reaction } from "../model/records";
import { message } from "../testing/chatFixtures";
import {
  dayLabel,
  keepsSpacing,
  layoutSections,
  mediaBox,
  reactionLabel,
  reactionTitle,
  webAddress,
} from "./layout";

// Local times, so the calendar-day rules hold in any time zone the tests run in.
const at = (y: number, mo: number, d: number, h = 12, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s);
const msg = (id: number, sender: number, time: Date | null) =>
  message(id, {
    user: { id: sender, name: `Member ${sender}` },
    created_at: time ? time.toISOString() : null,
  });

describe("day labels", () => {
  // Wednesday 12 March 2025.
  const today = at(2025, 3, 12, 9);
  it.each([
    [at(2025, 3, 12, 0, 0), "Today"],
    [at(2025, 3, 12, 23, 59), "Today"],
    [at(2025, 3, 11, 23, 59), "Yesterday"],
    [at(2025, 3, 10, 8), new Intl.DateTimeFormat(undefined, { weekday: "long" }).format(at(2025, 3, 10))],
    [at(2025, 3, 6, 8), new Intl.DateTimeFormat(undefined, { weekday: "long" }).format(at(2025, 3, 6))],
    [at(2025, 3, 5, 8), "5 Mar 2025"],
    [at(2025, 3, 4, 8), "4 Mar 2025"],
    [at(2024, 12, 3, 8), "3 Dec 2024"],
    [at(2025, 3, 13, 8), "13 Mar 2025"],
  ])("%s → %s", (day, label) => {
    expect(dayLabel(day, today)).toBe(label);
  });

  it("counts calendar days across a clock change", () => {
    // Whatever the zone, 24 h before 00:30 after a short night is still "Yesterday" or "Today".
    const t = at(2025, 3, 31, 0, 30);
    expect(dayLabel(at(2025, 3, 30, 23, 0), t)).toBe("Yesterday");
    expect(dayLabel(at(2025, 3, 25, 12), t)).not.toMatch(/\d{4}/);
    expect(dayLabel(at(2025, 3, 24, 12), t)).toBe("24 Mar 2025");
  });
});

/** Each section as "label: id(first,last) …", rows marked F for first and L for last. */
function shape(messages: ChatMessage[], divider: number | null = null, today = at(2025, 3, 12, 18)) {
  return layoutSections(messages, 1, divider, today).map(
    (s) =>
      `${s.label ?? "-"}: ${s.rows.map((r) => `${r.message.id}${r.first ? "F" : ""}${r.last ? "L" : ""}`).join(" ")}`,
  );
}

describe("sections and runs", () => {
  const t = (h: number, mi: number, s = 0) => at(2025, 3, 12, h, mi, s);
  it.each([
    ["4 min 59 s apart: one run", [msg(1, 2, t(10, 0)), msg(2, 2, t(10, 4, 59))], ["Today: 1F 2L"]],
    ["5 min apart: two runs", [msg(1, 2, t(10, 0)), msg(2, 2, t(10, 5))], ["Today: 1FL 2FL"]],
    [
      "another sender breaks the run",
      [msg(1, 2, t(10, 0)), msg(2, 3, t(10, 1)), msg(3, 2, t(10, 2))],
      ["Today: 1FL 2FL 3FL"],
    ],
    [
      "across midnight: a new section and a new run",
      [msg(1, 2, at(2025, 3, 11, 23, 58)), msg(2, 2, at(2025, 3, 12, 0, 1))],
      ["Yesterday: 1FL", "Today: 2FL"],
    ],
    [
      "out of order within 5 minutes still runs",
      [msg(1, 2, t(10, 4)), msg(2, 2, t(10, 0))],
      ["Today: 1F 2L"],
    ],
    [
      "a message without a time joins the open section; the next timed one opens another",
      [msg(1, 2, t(10, 0)), msg(2, 2, null), msg(3, 2, t(10, 1))],
      ["Today: 1FL 2FL", "Today: 3FL"],
    ],
    [
      "a first message without a time opens a section without a label",
      [msg(1, 2, null), msg(2, 2, t(9, 0))],
      ["-: 1FL", "Today: 2FL"],
    ],
  ])("%s", (_, messages, expected) => {
    expect(shape(messages)).toEqual(expected);
  });

  it("the divider message opens a run even from the same sender a minute later", () => {
    const messages = [msg(1, 2, t(10, 0)), msg(2, 2, t(10, 1)), msg(3, 2, t(10, 2))];
    expect(shape(messages, 2)).toEqual(["Today: 1FL 2F 3L"]);
  });

  it("keeps each day's section key while the drawn window slides through the day", () => {
    // Three days of hourly messages; any window over them names a day's section the same.
    const messages = Array.from({ length: 72 }, (_, i) =>
      msg(i + 1, 2, new Date(at(2025, 3, 9).getTime() + i * 3_600_000)),
    );
    const keyOf = (window: ChatMessage[]) =>
      new Map(layoutSections(window, 1).flatMap((s) => s.rows.map((r) => [r.message.id, s.key] as const)));
    const whole = keyOf(messages);
    for (const [from, to] of [
      [1, 72],
      [5, 30],
      [23, 25],
      [40, 72],
      [0, 10],
    ] as const) {
      for (const [id, key] of keyOf(messages.slice(from, to))) expect(key).toBe(whole.get(id));
    }
  });

  it("marks the member's own rows", () => {
    const rows = layoutSections([msg(1, 1, t(10, 0)), msg(2, 2, t(10, 0))], 1).flatMap((s) => s.rows);
    expect(rows.map((r) => r.mine)).toEqual([true, false]);
    expect(layoutSections([msg(1, 1, t(10, 0))], null)[0]?.rows[0]?.mine).toBe(false);
  });

  it("keeps every message once, in order, whatever the times and senders", () => {
    const anyTime = fc.option(fc.integer({ min: 0, max: 4 * 86_400_000 }), { nil: null });
    fc.assert(
      fc.property(fc.array(fc.tuple(fc.integer({ min: 1, max: 3 }), anyTime), { maxLength: 40 }), (specs) => {
        const base = at(2025, 3, 9, 0).getTime();
        const messages = specs.map(([sender, ms], i) =>
          msg(i + 1, sender, ms === null ? null : new Date(base + ms)),
        );
        const sections = layoutSections(messages, 1, null, at(2025, 3, 12));
        const rows = sections.flatMap((s) => s.rows);
        expect(rows.map((r) => r.message.id)).toEqual(messages.map((m) => m.id));
        // A run opened is a run closed: as many firsts as lasts, and section keys are unique.
        expect(rows.filter((r) => r.first).length).toBe(rows.filter((r) => r.last).length);
        expect(new Set(sections.map((s) => s.key)).size).toBe(sections.length);
        for (const s of sections) expect(s.rows[0]?.first).toBe(true);
      }),
    );
  });
});

describe("media boxes", () => {
  it.each([
    [4000, 1000, "image", { width: 320, height: 80 }],
    [100, 3000, "image", { width: 120, height: 320 }],
    [640, 480, "image", { width: 320, height: 240 }],
    [200, 100, "image", { width: 200, height: 100 }],
    [1, 1, "video", { width: 120, height: 80 }],
    [null, null, "image", { width: null, height: null, maxWidth: 320, maxHeight: 320 }],
    [0, 480, "video", { width: null, height: null, maxWidth: 320, maxHeight: 288 }],
    [640, -1, "image", { width: null, height: null }],
  ] as const)("%s × %s %s", (w, h, kind, expected) => {
    expect(mediaBox(w, h, kind)).toMatchObject(expected);
  });
});

describe("reaction chips", () => {
  const names = new Map([
    [2, "Ann Lee"],
    [3, "Bo Chen"],
  ]);
  const r = (count: number, user_ids: number[]): Reaction => ({ emoji: "👍", count, user_ids });
  it.each([
    [r(5, [2, 3]), "Ann Lee, Bo Chen and 3 more", "👍 5 reactions"],
    [r(2, [1, 2]), "You, Ann Lee", "👍 2 reactions, including you"],
    [r(1, [1]), "You", "👍 1 reaction, including you"],
    [r(3, [9]), "👍 3 reactions", "👍 3 reactions"],
    [r(1, []), "👍 1 reaction", "👍 1 reaction"],
    [r(2, [2, 2]), "Ann Lee and 1 more", "👍 2 reactions"],
  ])("%j", (reaction, title, label) => {
    expect(reactionTitle(reaction, 1, names)).toBe(title);
    expect(reactionLabel(reaction, 1)).toBe(label);
  });
});

describe("link preview addresses", () => {
  it.each([
    ["https://example.test/a", true],
    ["http://example.test", true],
    ["javascript:alert(1)", false],
    ["data:text/html,<b>x</b>", false],
    ["//example.test/a", false],
    ["example.test", false],
    ["file:///etc/passwd", false],
    ["", false],
    [null, false],
  ])("%s", (value, ok) => {
    expect(webAddress(value) !== null).toBe(ok);
  });
});

describe("kept spacing", () => {
  // What collapsing spaces (CSS white-space: normal) does to one run of text.
  const collapsed = (text: string) => text.replace(/[ \t\n\f\r]+/g, " ").replace(/^ | $/g, "");

  it("is asked for exactly by the texts that collapsing would change", () => {
    const unit = fc.constantFrom(" ", "\t", "\n", "\r", "\f", "\u00a0", "\u2003", "a", "é", "🙂", "@");
    fc.assert(
      fc.property(fc.string({ unit, maxLength: 12 }), (text) => {
        expect(keepsSpacing(text)).toBe(collapsed(text) !== text);
      }),
      { numRuns: 2000 },
    );
  });
});
