import { describe, expect, it } from "vitest";

// Read from disk: the test runner hands style sheets to tests empty. (The client's types know
// nothing of Node, hence the untyped import.)
const fsModule = "node:fs";
const { readFileSync } = (await import(/* @vite-ignore */ fsModule)) as {
  readFileSync(path: string, encoding: "utf8"): string;
};
const here = decodeURIComponent(import.meta.url.replace(/^file:\/\//, "").replace(/[^/]*$/, ""));
const css = readFileSync(`${here}ui.css`, "utf8");

/** The custom properties of one theme block, `--name: value` as written. */
function themeTokens(theme: "light" | "dark"): Map<string, string> {
  const block = new RegExp(`:root\\[data-theme="${theme}"\\]\\s*\\{([^}]*)\\}`).exec(css);
  if (!block) throw new Error(`no ${theme} theme block`);
  const tokens = new Map<string, string>();
  for (const m of block[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) tokens.set(m[1], m[2].trim());
  return tokens;
}

/** WCAG relative luminance of an opaque #rgb or #rrggbb colour, following var() within the theme. */
function luminance(tokens: Map<string, string>, name: string, depth = 0): number {
  const value = tokens.get(name);
  if (value === undefined) throw new Error(`${name} is not set`);
  const ref = /^var\((--[\w-]+)\)$/.exec(value);
  if (ref && depth < 5) return luminance(tokens, ref[1], depth + 1);
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value)?.[1];
  if (!hex) throw new Error(`${name} is ${value}, not an opaque hex colour`);
  const full = hex.length === 3 ? [...hex].map((c) => c + c).join("") : hex;
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = Number.parseInt(full.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(tokens: Map<string, string>, a: string, b: string): number {
  const [hi, lo] = [luminance(tokens, a), luminance(tokens, b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe("colour tokens", () => {
  it("computes contrast as WCAG does", () => {
    const t = new Map([
      ["--black", "#000"],
      ["--white", "#ffffff"],
      ["--grey", "#777777"],
      ["--alias", "var(--white)"],
    ]);
    expect(contrast(t, "--black", "--white")).toBeCloseTo(21, 5);
    expect(contrast(t, "--grey", "--alias")).toBeCloseTo(4.48, 2);
  });

  // [what, foreground, background, least contrast]: 3:1 for states and focus, 4.5:1 for text.
  const pairs: [string, string, string, number][] = [
    ["selected fill on the surface", "--qm-selected", "--qm-surface", 3],
    ["selected fill on the page", "--qm-selected", "--qm-bg", 3],
    ["selected fill on the second surface", "--qm-selected", "--qm-surface-2", 3],
    ["text on the selected fill", "--qm-on-selected", "--qm-selected", 4.5],
    ["focus ring on the surface", "--qm-focus", "--qm-surface", 3],
    ["focus ring on the page", "--qm-focus", "--qm-bg", 3],
  ];

  describe.each(["light", "dark"] as const)("%s theme", (theme) => {
    const tokens = themeTokens(theme);
    it.each(pairs)("%s", (_, fg, bg, least) => {
      expect(contrast(tokens, fg, bg)).toBeGreaterThanOrEqual(least);
    });
  });
});
