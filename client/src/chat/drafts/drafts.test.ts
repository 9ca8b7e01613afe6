import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { TextStorage } from "../../foundation/session/storage";
import type { MentionableUser } from "../model/records";
import { createDraftsStore, type DraftInput, draftKeys } from "./drafts";

/** Local storage in a map; `refuse` makes every write fail as a full quota would. */
function memoryStorage(initial: Record<string, string> = {}, refuse = false) {
  const map = new Map(Object.entries(initial));
  const storage: TextStorage = {
    read: (k) => map.get(k) ?? null,
    write: (k, v) => {
      if (!refuse) map.set(k, v);
    },
    remove: (k) => {
      map.delete(k);
    },
    removePrefixed: (p) => {
      for (const k of [...map.keys()].reverse()) if (k.startsWith(p)) map.delete(k);
    },
  };
  return { storage, map };
}

const ann: MentionableUser = { id: 1, name: "Ann Lee", profile_image_url: null, has_crest_pass: true };
const draft = (text: string, extra: Partial<DraftInput> = {}): DraftInput => ({
  text,
  mentions: [],
  ...extra,
});

describe("drafts", () => {
  it("keeps each key's draft for the member across a reload and removes it when sent", () => {
    const { storage, map } = memoryStorage();
    const email = { current: "Ana@Example.com" as string | null };
    const first = createDraftsStore(storage, () => email.current);
    first.writeDraft(draftKeys.group(4), draft("Hi @Ann Lee", { mentions: [ann] }));
    first.writeDraft(draftKeys.comment(9, null), draft("nice"));
    first.writeDraft(draftKeys.comment(9, 12), draft("reply"));
    first.writeDraft(draftKeys.newPost, draft("", { category: 3 }));
    expect([...map.keys()]).toEqual(["qm.drafts.ana@example.com"]);

    const reloaded = createDraftsStore(storage, () => email.current);
    expect(reloaded.readDraft("group-4")).toEqual({ text: "Hi @Ann Lee", mentions: [ann], category: null });
    expect(reloaded.readDraft("comment-9-root")?.text).toBe("nice");
    expect(reloaded.readDraft("comment-9-12")?.text).toBe("reply");
    expect(reloaded.readDraft("new-post")).toEqual({ text: "", mentions: [], category: 3 });
    expect(JSON.parse(map.get("qm.drafts.ana@example.com") ?? "")["group-4"]).not.toHaveProperty("category");

    // Sent: the field writes none for its key.
    for (const key of ["group-4", "comment-9-root", "comment-9-12", "new-post"])
      reloaded.writeDraft(key, null);
    expect(map.size).toBe(0);
  });

  it("belongs to the member signed in, and does nothing without one", () => {
    const { storage, map } = memoryStorage();
    const email = { current: "ana@example.com" as string | null };
    const drafts = createDraftsStore(storage, () => email.current);
    drafts.writeDraft("group-4", draft("Ana's"));
    email.current = "ben@example.com";
    expect(drafts.readDraft("group-4")).toBeNull();
    drafts.writeDraft("group-4", draft("Ben's"));
    email.current = null;
    expect(drafts.readDraft("group-4")).toBeNull();
    drafts.writeDraft("group-4", draft("nobody's"));
    expect(Object.fromEntries(map)).toEqual({
      "qm.drafts.ana@example.com": JSON.stringify({ "group-4": { text: "Ana's", mentions: [] } }),
      "qm.drafts.ben@example.com": JSON.stringify({ "group-4": { text: "Ben's", mentions: [] } }),
    });
  });

  it.each<[string, DraftInput, boolean]>([
    ["only spaces and no topic", draft("  \n\t "), false],
    ["only spaces with a topic", draft("  ", { category: 2 }), true],
    ["text", draft(" hi "), true],
    ["empty text, topic none", draft("", { category: null }), false],
  ])("a draft of %s is %s kept", (_what, input, kept) => {
    const { storage, map } = memoryStorage({ "qm.drafts.ana@example.com": '{"group-1":{"text":"x"}}' });
    const drafts = createDraftsStore(storage, () => "ana@example.com");
    drafts.writeDraft("new-post", input);
    expect(drafts.readDraft("new-post") !== null).toBe(kept);
    drafts.writeDraft("group-1", null);
    expect(map.has("qm.drafts.ana@example.com")).toBe(kept);
  });

  it("clears every member's drafts and nothing else", () => {
    const { storage, map } = memoryStorage({
      "qm.drafts.ana@example.com": "{}",
      "qm.drafts.ben@example.com": "{}",
      "qm.drafts.": "x",
      "qm.theme": "dark",
      "qm.draftsX": "keep",
    });
    createDraftsStore(storage, () => null).clearAllDrafts();
    expect([...map.keys()]).toEqual(["qm.theme", "qm.draftsX"]);
  });

  it("keeps working in memory-less storage that refuses writes", () => {
    const { storage } = memoryStorage({}, true);
    const drafts = createDraftsStore(storage, () => "ana@example.com");
    expect(() => drafts.writeDraft("group-1", draft("hi"))).not.toThrow();
    expect(drafts.readDraft("group-1")).toBeNull();
  });
});

describe("stored drafts read back", () => {
  const key = "qm.drafts.ana@example.com";
  const readBack = (stored: string, draftKey = "group-1") =>
    createDraftsStore(memoryStorage({ [key]: stored }).storage, () => "ana@example.com").readDraft(draftKey);

  it.each<[string, string, unknown]>([
    ["not JSON", "{nope", null],
    ["a list", "[1,2]", null],
    ["null", "null", null],
    ["a number", "42", null],
    ["a draft without text", '{"group-1":{"mentions":[]}}', null],
    ["text that is a number", '{"group-1":{"text":5}}', null],
    ["a draft that is a string", '{"group-1":"hi"}', null],
    [
      "mentions that are not a list",
      '{"group-1":{"text":"a","mentions":{"0":1}}}',
      { text: "a", mentions: [], category: null },
    ],
    [
      "odd mentions among good ones",
      '{"group-1":{"text":"a","mentions":[null,{"id":"x"},{"id":"7","name":5},{"id":1,"name":"Ann Lee","has_crest_pass":1},{"id":1,"name":"again"}]}}',
      {
        text: "a",
        mentions: [{ id: 7, name: null, profile_image_url: null, has_crest_pass: false }, { ...ann }],
        category: null,
      },
    ],
    [
      "a topic that is text",
      '{"new-post":{"text":"a","category":"3"}}',
      { text: "a", mentions: [], category: null },
    ],
    [
      "a topic that is not finite",
      '{"new-post":{"text":"a","category":1e999}}',
      { text: "a", mentions: [], category: null },
    ],
  ])("%s", (_what, stored, expected) => {
    const draftKey = stored.includes("new-post") ? "new-post" : "group-1";
    expect(readBack(stored, draftKey)).toEqual(expected);
  });

  it("does not take the object's own machinery for drafts", () => {
    for (const k of ["__proto__", "constructor", "toString", "hasOwnProperty"])
      expect(readBack("{}", k)).toBeNull();
    const stored = '{"__proto__":{"text":"proto"},"group-1":{"text":"a"}}';
    expect(readBack(stored, "__proto__")).toEqual({ text: "proto", mentions: [], category: null });
    expect(({} as Record<string, unknown>).text).toBeUndefined();
  });

  it("treats an entry beyond the size bound as empty, and a write replaces it", () => {
    const huge = JSON.stringify({ "group-1": { text: "x".repeat(2_100_000) } });
    const { storage, map } = memoryStorage({ [key]: huge });
    const drafts = createDraftsStore(storage, () => "ana@example.com");
    expect(drafts.readDraft("group-1")).toBeNull();
    drafts.writeDraft("group-2", draft("small"));
    expect(map.get(key)).toBe('{"group-2":{"text":"small","mentions":[]}}');
  });

  it("survives deep nesting and bounds the mentions kept", () => {
    const deep = `{"group-1":{"text":"a","mentions":${"[".repeat(100_000)}${"]".repeat(100_000)}}}`;
    expect(readBack(deep)).toEqual({ text: "a", mentions: [], category: null });
    const many = Array.from({ length: 1000 }, (_, i) => ({ id: i + 1, name: `M${i}` }));
    expect(readBack(JSON.stringify({ "group-1": { text: "a", mentions: many } }))?.mentions).toHaveLength(
      100,
    );
  });

  it("never throws on any stored text, and writes back only drafts it can read", () => {
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.json()), fc.string({ maxLength: 12 }), (stored, draftKey) => {
        const { storage, map } = memoryStorage({ [key]: stored });
        const drafts = createDraftsStore(storage, () => "ana@example.com");
        const got = drafts.readDraft(draftKey);
        if (got !== null) {
          expect(typeof got.text).toBe("string");
          expect(Array.isArray(got.mentions)).toBe(true);
          expect(got.category === null || Number.isFinite(got.category)).toBe(true);
        }
        drafts.writeDraft("group-9", draft("mine"));
        const back = JSON.parse(map.get(key) ?? "{}") as Record<string, unknown>;
        for (const value of Object.values(back))
          expect(typeof (value as { text: unknown }).text).toBe("string");
        expect(drafts.readDraft("group-9")?.text).toBe("mine");
      }),
    );
  });
});
