import { describe, expect, it } from "vitest";
import { message } from "../testing/chatFixtures";
import { messageMenuItems } from "./menu";

/** Items as one line each: separator "—", destructive "!". */
function lines(fields: Record<string, unknown>, mine: boolean): string[] | null {
  const items = messageMenuItems(message(7, { user: { id: 2, name: "Ann Lee" }, ...fields }), mine);
  return items?.map((i) => `${i.separator ? "— " : ""}${i.label}${i.destructive ? " !" : ""}`) ?? null;
}

const theirs = ["— Report message !", "Report Ann !", "Block Ann !"];

describe("message menu", () => {
  it.each([
    [
      "own text",
      { type: "text", content: "hi" },
      true,
      ["Reply", "React…", "— Copy text", "— Edit", "Delete… !"],
    ],
    ["others' text", { type: "text", content: "hi" }, false, ["Reply", "React…", "— Copy text", ...theirs]],
    [
      "own image with caption",
      { type: "image", content: "look", media_url: "https://cdn.test/a.jpg" },
      true,
      [
        "Reply",
        "React…",
        "— Copy text",
        "Open media",
        "Save image…",
        "Copy image",
        "— Edit caption",
        "Delete… !",
      ],
    ],
    [
      "others' image without caption",
      { type: "image", content: null, media_url: "https://cdn.test/a.jpg" },
      false,
      ["Reply", "React…", "Open media", "Save image…", "Copy image", ...theirs],
    ],
    [
      "own video",
      { type: "video", content: null, media_url: "https://cdn.test/a.mp4" },
      true,
      ["Reply", "React…", "Open media", "Save video…", "— Edit caption", "Delete… !"],
    ],
    [
      "own voice note with transcript",
      { type: "audio", content: null, media_url: "https://cdn.test/a.m4a", transcript: "hello" },
      true,
      ["Reply", "React…", "— Copy transcript", "Save voice note…", "— Delete… !"],
    ],
    [
      "others' voice note without transcript",
      { type: "audio", content: null, media_url: "https://cdn.test/a.m4a" },
      false,
      ["Reply", "React…", "Save voice note…", ...theirs],
    ],
    [
      "own image without media",
      { type: "image", content: null, media_url: null },
      true,
      ["Reply", "React…", "— Edit caption", "Delete… !"],
    ],
    ["own unsupported", { type: "poll", content: null }, true, ["Reply", "React…", "— Delete… !"]],
    [
      "others' unsupported with text",
      { type: "poll", content: "q?" },
      false,
      ["Reply", "React…", "— Copy text", ...theirs],
    ],
  ])("%s", (_, fields, mine, expected) => {
    expect(lines(fields, mine)).toEqual(expected);
  });

  it.each([true, false])("a deleted message has no menu (own: %s)", (mine) => {
    expect(lines({ is_deleted: true }, mine)).toBeNull();
  });

  it.each([
    [null, "user"],
    ["", "user"],
    ["  Zoë   Ann ", "Zoë"],
    ["<img src=x onerror=alert(1)>", "<img"],
  ])("names the sender %j by the first word of their name", (name, first) => {
    const items = messageMenuItems(message(7, { user: { id: 2, name } }), false);
    expect(items?.slice(-2).map((i) => i.label)).toEqual([`Report ${first}`, `Block ${first}`]);
  });
});
