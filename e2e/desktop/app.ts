// Starting the real program and looking at its windows from outside, as X sees them.
import { type ChildProcess, execFile, spawn } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export const BINARY = process.env.QUILLMERE_BINARY ?? join(import.meta.dirname, "../../build/host/quillmere");

export interface RunningApp {
  proc: ChildProcess;
  stderr(): string;
  exited: Promise<number | null>;
  stop(): Promise<number | null>;
}

export function launch(env: NodeJS.ProcessEnv, args: string[] = []): RunningApp {
  const proc = spawn(BINARY, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  proc.stderr?.on("data", (c: Buffer) => {
    stderr += c.toString();
  });
  proc.stdout?.resume();
  const exited = new Promise<number | null>((resolve) => proc.once("exit", (code) => resolve(code)));
  return {
    proc,
    stderr: () => stderr,
    exited,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
      return exited;
    },
  };
}

export async function until<T>(what: string, probe: () => Promise<T | undefined>, ms = 15_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Mapped top-level windows titled exactly "Quillmere". */
export async function visibleWindows(env: NodeJS.ProcessEnv): Promise<string[]> {
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Quillmere$"], { env });
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function waitForWindow(env: NodeJS.ProcessEnv): Promise<string> {
  return until("the Quillmere window", async () => (await visibleWindows(env))[0]);
}

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

export async function geometry(env: NodeJS.ProcessEnv, id: string): Promise<Geometry> {
  const { stdout } = await run("xwininfo", ["-id", id], { env });
  const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)?.[1]);
  return {
    x: num("Absolute upper-left X"),
    y: num("Absolute upper-left Y"),
    width: num("Width"),
    height: num("Height"),
  };
}

/** A close request as a window manager sends it (WM_DELETE_WINDOW). */
export async function requestClose(env: NodeJS.ProcessEnv, id: string): Promise<void> {
  await run(join(import.meta.dirname, "../../build/host/tests/x_close_window"), [id], { env });
}

export async function xdotool(env: NodeJS.ProcessEnv, ...args: string[]): Promise<void> {
  await run("xdotool", args, { env });
}
