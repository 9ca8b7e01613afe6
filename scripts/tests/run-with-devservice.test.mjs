// scripts/run-with-devservice against a real devservice (in-memory, unseeded) and a stand-in
// program: the whole service stops with the program or an interruption, and a taken port is
// reported instead of being quietly shared.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

const launcher = resolve(dirname(fileURLToPath(import.meta.url)), "../run-with-devservice");
const scratch = mkdtempSync(join(tmpdir(), "run-with-devservice-test-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

let runs = 0;

/** A fresh folder; its path, on every process of one run, finds whatever that run leaves behind. */
function runDir() {
  const dir = join(scratch, `run-${++runs}`);
  mkdirSync(dir);
  return dir;
}

async function freePort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

function accepts(port) {
  return new Promise((r) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      r(true);
    });
    socket.once("error", () => r(false));
  });
}

/** Processes whose command line names the run's folder: the devservice (npm, tsx, node) and the program. */
function leftovers(dir) {
  return execFileSync("ps", ["-eo", "pid=,args="], { encoding: "utf8" })
    .split("\n")
    .filter((line) => line.includes(dir));
}

/**
 * A stand-in for the desktop program: notes the devservice's answer to the mailbox, then exits
 * with `exitCode`, or waits until it is stopped when `exitCode` is null.
 */
function program(dir, exitCode) {
  const source = `
    const { writeFileSync } = require("node:fs");
    fetch(process.env.QUILLMERE_DEVSERVICE_URL + "dev/mailbox.json")
      .then((res) => res.text())
      .catch((err) => "unreachable: " + err)
      .then((text) => {
        writeFileSync(${JSON.stringify(join(dir, "seen"))}, text);
        ${exitCode === null ? "setInterval(() => {}, 1000);" : `process.exit(${exitCode});`}
      });`;
  const file = join(dir, "program.cjs");
  writeFileSync(file, source);
  return [process.execPath, file];
}

function launch(dir, port, args, env = {}) {
  const child = spawn(launcher, ["--port", String(port), `--service-arg=--db=${join(dir, "service.sqlite")}`, "--service-arg=--seed=none", ...args], {
    env: { ...process.env, DISPLAY: ":quillmere-test", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((r) => child.on("close", (code, signal) => r({ code, signal, stdout, stderr })));
  return { child, ended };
}

async function until(check, what, ms = 60_000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function assertNothingLeft(dir, port) {
  assert.equal(await accepts(port), false, `something still listens on port ${port}`);
  assert.deepEqual(leftovers(dir), [], "processes of the run are still alive");
}

describe("run-with-devservice", { timeout: 120_000 }, () => {
  it("runs the program once the devservice answers, passes on its status, and stops the whole service", async () => {
    const dir = runDir();
    const port = await freePort();
    const run = await launch(dir, port, program(dir, 3)).ended;
    assert.equal(run.code, 3, run.stderr);
    assert.match(readFileSync(join(dir, "seen"), "utf8"), /"success":true/);
    assert.match(run.stdout, /"event":"listening"/, "the service's own lines reach the terminal");
    await assertNothingLeft(dir, port);
  });

  for (const [signal, code] of [
    ["SIGINT", 130],
    ["SIGTERM", 143],
    ["SIGHUP", 129],
  ]) {
    it(`on ${signal} stops the program and the whole service`, async () => {
      const dir = runDir();
      const port = await freePort();
      const run = launch(dir, port, program(dir, null));
      await until(() => existsSync(join(dir, "seen")), "the program to start");
      assert.notDeepEqual(leftovers(dir), []);
      run.child.kill(signal);
      const ended = await run.ended;
      assert.equal(ended.code, code, ended.stderr);
      await assertNothingLeft(dir, port);
    });
  }

  it("refuses a port that another listener holds, naming the port, the holder and the way out", async () => {
    const dir = runDir();
    const other = net.createServer();
    await new Promise((r) => other.listen(0, "127.0.0.1", r));
    const { port } = other.address();
    try {
      const run = await launch(dir, port, program(dir, 0)).ended;
      assert.equal(run.code, 1);
      assert.match(run.stderr, new RegExp(`port ${port} is already taken`));
      assert.match(run.stderr, new RegExp(`kill ${process.pid}\\b`));
      assert.match(run.stderr, /make run DEV_PORT=\d+/);
      assert.equal(existsSync(join(dir, "seen")), false, "the program must not start against someone else's port");
      assert.equal(await accepts(port), true, "the other listener is left alone");
      assert.deepEqual(leftovers(dir), []);
    } finally {
      other.close();
    }
  });

  it("says so when the devservice stops before it is ready, and does not start the program", async () => {
    const dir = runDir();
    const port = await freePort();
    const run = await launch(dir, port, ["--service-arg=--seed=bogus", ...program(dir, 0)]).ended;
    assert.equal(run.code, 1);
    assert.match(run.stderr, /the devservice stopped before it was ready/);
    assert.match(run.stdout + run.stderr, /--seed must be demo, scale or none/, "the service's own reason is shown");
    assert.equal(existsSync(join(dir, "seen")), false);
    await assertNothingLeft(dir, port);
  });

  it("without a display explains how to run headless and starts nothing", async () => {
    const dir = runDir();
    const port = await freePort();
    const run = await launch(dir, port, program(dir, 0), { DISPLAY: "", WAYLAND_DISPLAY: "" }).ended;
    assert.equal(run.code, 1);
    assert.match(run.stderr, /no display/);
    assert.match(run.stderr, /xvfb-run -a make run/);
    assert.match(run.stderr, /make run-web/);
    await assertNothingLeft(dir, port);
  });
});
