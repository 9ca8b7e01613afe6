// The reactions a member can pick: a quick set, and the full list by category.

export const quickReactions = ["👍", "❤️", "😂", "😮", "😢", "🙏"] as const;

const categorySources: readonly [string, string][] = [
  [
    "Smileys",
    "😀😃😄😁😆😅🤣😂🙂🙃😉😊😇🥰😍🤩😘😗😚😙😋😛😜🤪😝🤑🤗🤭🤫🤔🤐🤨😐😑😶😏😒🙄😬😮‍💨🤥😌😔😪🤤😴😷🤒🤕🤢🤮🥵🥶🥴😵🤯🤠🥳🥸😎🤓🧐😕😟🙁😮😯😲😳🥺😦😧😨😰😥😢😭😱😖😣😞😓😩😫🥱😤😡😠🤬😈💀💩🤡👻👽🤖",
  ],
  ["Gestures", "👍👎👏🙌👐🤲🤝🙏✍️💪🦾👋🤚🖐️✋🖖👌🤌🤏✌️🤞🫶🤟🤘🤙👈👉👆👇☝️🫡🫠🫢🫣👀🧠🗣️"],
  ["Hearts", "❤️🧡💛💚💙💜🖤🤍🤎💔❣️💕💞💓💗💖💘💝💯💢💥💫💦💤✨🔥⭐🌟"],
  ["Celebration", "🎉🎊🎈🎂🎁🏆🥇🥂🍾🍻☕🍰🍕🌹💐🌸🌈☀️⛅🌙❄️🎄🎃"],
  ["Work", "✅☑️✔️❌❗❓⚠️📌📍📅📆🗓️⏰⌛📝📎📧📞💻📊📈📉💼🗂️📁🔒🔑💡🚀✈️🚆🚕🏨🗺️🧳"],
];

/** A string split into the characters a reader sees (an emoji with its modifiers is one). */
export function graphemes(text: string): string[] {
  const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
  return [...segmenter.segment(text)].map((s) => s.segment).filter((s) => s.trim() !== "");
}

export interface EmojiCategory {
  name: string;
  emoji: string[];
}

let categories: EmojiCategory[] | null = null;

/** Split once, on first use: only the full picker needs them. */
export function emojiCategories(): EmojiCategory[] {
  categories ??= categorySources.map(([name, source]) => ({ name, emoji: graphemes(source) }));
  return categories;
}
