// A private X display and session bus for desktop tests: nothing of the machine's own
// desktop is touched, and the bus activates no services.
import { type ChildProcess, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface DesktopSession {
  env: NodeJS.ProcessEnv;
  root: string;
  /** Fresh configuration, data and cache folders, as a new member's machine has them. */
  freshHome(): NodeJS.ProcessEnv;
  stop(): Promise<void>;
}

const BUS_CONFIG = (dir: string) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

function firstLine(proc: ChildProcess, stream: NodeJS.ReadableStream, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), 10_000);
    stream.on("data", (chunk: Buffer) => {
      buf += chunk.toString();
      const nl = buf.indexOf("\n");
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(buf.slice(0, nl).trim());
      }
    });
    proc.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}`));
    });
  });
}

export async function startDesktopSession(): Promise<DesktopSession> {
  const root = mkdtempSync(join(tmpdir(), "qm-desktop-"));
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = `:${await firstLine(xvfb, xvfb.stdio[3] as NodeJS.ReadableStream, "Xvfb")}`;

  const busConfig = join(root, "bus.conf");
  writeFileSync(busConfig, BUS_CONFIG(root));
  const bus = spawn("dbus-daemon", [`--config-file=${busConfig}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const busAddress = await firstLine(bus, bus.stdout as NodeJS.ReadableStream, "dbus-daemon");

  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    HOME: process.env.HOME,
    LANG: "C.UTF-8",
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    GTK_A11Y: "none",
  };
  let homes = 0;
  return {
    env,
    root,
    freshHome() {
      const home = join(root, `home-${++homes}`);
      const dirs = { XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") };
      for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
      return { ...env, ...dirs };
    },
    async stop() {
      for (const p of [bus, xvfb]) {
        if (p.exitCode === null) {
          p.kill("SIGTERM");
          await new Promise((r) => p.once("exit", r));
        }
      }
      // Web processes of a program that just quit may still be writing their caches.
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch (error) {
        console.warn(`could not remove ${root}: ${error}`);
      }
    },
  };
}
