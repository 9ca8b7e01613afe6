// @vitest-environment node
/// <reference types="node" />
// The lint rule that keeps the subsystems layered (biome.json) is checked against probe files: a
// rule that stops firing would let an import run the wrong way unnoticed.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const client = fileURLToPath(new URL("..", import.meta.url));

type Probe = [file: string, source: string, blocked: boolean];

const probes: Probe[] = [
  ["src/desktop/bridge/a.ts", 'import { x } from "../../foundation/session/sessionStore";', true],
  ["src/desktop/bridge/b.ts", 'import { x } from "../../chat/groups/groupList";', true],
  ["src/desktop/bridge/c.ts", 'import { x } from "../../app/routes";', true],
  ["src/desktop/bridge/d.ts", 'import { x } from "./channel";', false],
  ["src/foundation/shell/a.ts", 'import { x } from "../../chat/groups/groupList";', true],
  ["src/foundation/shell/b.ts", 'import type { x } from "../../community/shell";', true],
  ["src/foundation/shell/c.ts", 'export { x } from "../../chat";', true],
  ["src/foundation/shell/d.ts", 'export const x = () => import("../../chat/screens/ChatScreen");', true],
  ["src/foundation/shell/e.ts", 'import { x } from "../../app/start";', true],
  ["src/foundation/shell/f.ts", 'import { x } from "../../desktop/bridge/channel";', false],
  ["src/foundation/shell/g.ts", 'import { x } from "../session/sessionStore";', false],
  ["src/chat/groups/a.ts", 'import { x } from "../../community/shell";', true],
  ["src/chat/groups/b.ts", 'import { x } from "../../app/signedIn";', true],
  ["src/chat/groups/c.ts", 'import { x } from "../../foundation/shell/parts";', false],
  ["src/community/a.ts", 'import { x } from "../app/start";', true],
  ["src/community/b.ts", 'import { x } from "../chat/groups/groupList";', false],
  ["src/app/a.ts", 'import { x } from "../chat/shell";', false],
];

let dir = "";
let blockedFiles = new Set<string>();

function lint(cwd: string): Promise<string> {
  const biome = join(client, "node_modules", ".bin", "biome");
  const args = ["lint", "--only=style/noRestrictedImports", "--reporter=json", "."];
  // Biome exits with 1 when it finds something: the report is read either way.
  return new Promise((resolve) => execFile(biome, args, { cwd }, (_error, stdout) => resolve(stdout)));
}

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "qm-layering-"));
  const config = JSON.parse(readFileSync(join(client, "biome.json"), "utf8")) as Record<string, unknown>;
  delete config.$schema;
  writeFileSync(join(dir, "biome.json"), JSON.stringify(config));
  for (const [file, source] of probes) {
    mkdirSync(dirname(join(dir, file)), { recursive: true });
    writeFileSync(join(dir, file), `${source}\nexport const used = typeof x;\n`);
  }
  const report = JSON.parse(await lint(dir)) as {
    diagnostics: { category: string; location: { path: string } }[];
  };
  blockedFiles = new Set(
    report.diagnostics
      .filter((d) => d.category === "lint/style/noRestrictedImports")
      .map((d) => d.location.path),
  );
});

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("imports run one way: desktop ← foundation ← chat ← community, the app above all", () => {
  it.each(probes)("%s: %s → blocked %s", (file, _source, blocked) => {
    expect(blockedFiles.has(file)).toBe(blocked);
  });
});
