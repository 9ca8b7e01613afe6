// The desktop around the program in tray tests: a StatusNotifierWatcher as the tray host,
// notification-daemon as the notification server, both on the test's private bus, and
// ways to read the tray, its menu and the bus traffic from outside.
import { type ChildProcess, execFile, spawn } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { until } from "./app.ts";

const run = promisify(execFile);
const DBUS_JSON = join(import.meta.dirname, "../../build/host/tests/dbus_json");
const WATCHER = "org.kde.StatusNotifierWatcher";

export interface Daemon {
  proc: ChildProcess;
  stop(): Promise<void>;
}

function daemon(proc: ChildProcess): Daemon {
  return {
    proc,
    async stop() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      const exited = new Promise((r) => proc.once("exit", r));
      proc.kill("SIGTERM");
      await exited;
    },
  };
}

/** Calls a method on the session bus; the answer comes back as JSON (tuples as arrays). */
export async function dbus<T = unknown>(
  env: NodeJS.ProcessEnv,
  dest: string,
  path: string,
  method: string,
  args?: string,
): Promise<T> {
  const { stdout } = await run(DBUS_JSON, args === undefined ? [dest, path, method] : [dest, path, method, args], {
    env,
  });
  return JSON.parse(stdout) as T;
}

export async function hasOwner(env: NodeJS.ProcessEnv, name: string): Promise<boolean> {
  const [owned] = await dbus<[boolean]>(
    env,
    "org.freedesktop.DBus",
    "/org/freedesktop/DBus",
    "org.freedesktop.DBus.NameHasOwner",
    `('${name}',)`,
  );
  return owned;
}

export async function startWatcher(env: NodeJS.ProcessEnv): Promise<Daemon> {
  const proc = spawn("status-notifier-watcher", [], { env, stdio: "ignore" });
  await until("the StatusNotifierWatcher", async () => ((await hasOwner(env, WATCHER)) ? true : undefined));
  return daemon(proc);
}

export async function startNotificationDaemon(env: NodeJS.ProcessEnv): Promise<Daemon> {
  const proc = spawn("/usr/lib/notification-daemon/notification-daemon", ["--replace"], { env, stdio: "ignore" });
  await until("the notification server", async () =>
    (await hasOwner(env, "org.freedesktop.Notifications")) ? true : undefined,
  );
  return daemon(proc);
}

/** Bus names of the items the watcher holds. */
export async function registeredItems(env: NodeJS.ProcessEnv): Promise<string[]> {
  const [items] = await dbus<[string[]]>(
    env,
    WATCHER,
    "/StatusNotifierWatcher",
    "org.freedesktop.DBus.Properties.Get",
    `('${WATCHER}', 'RegisteredStatusNotifierItems')`,
  );
  return items;
}

export async function waitForItem(env: NodeJS.ProcessEnv): Promise<TrayItem> {
  const name = await until("the tray item", async () => (await registeredItems(env))[0]);
  return new TrayItem(env, name);
}

export interface MenuEntry {
  id: number;
  label?: string;
  type?: string;
}

export interface ItemProperties {
  Id: string;
  Title: string;
  ToolTip: [string, unknown[], string, string];
  XAyatanaLabel: string;
  IconName: string;
  IconThemePath: string;
  IconPixmap: Array<[number, number, number[]]>;
  ItemIsMenu: boolean;
  Menu: string;
}

export class TrayItem {
  constructor(
    readonly env: NodeJS.ProcessEnv,
    readonly name: string,
  ) {}

  /** The program's process id, from the item's bus name owner. */
  async pid(): Promise<number> {
    const [pid] = await dbus<[number]>(
      this.env,
      "org.freedesktop.DBus",
      "/org/freedesktop/DBus",
      "org.freedesktop.DBus.GetConnectionUnixProcessID",
      `('${this.name}',)`,
    );
    return pid;
  }

  async properties(): Promise<ItemProperties> {
    const [props] = await dbus<[ItemProperties]>(
      this.env,
      this.name,
      "/StatusNotifierItem",
      "org.freedesktop.DBus.Properties.GetAll",
      "('org.kde.StatusNotifierItem',)",
    );
    return props;
  }

  /** The menu's top level as a tray host reads it. */
  async menu(): Promise<MenuEntry[]> {
    const [, [, , children]] = await dbus<[number, [number, unknown, Array<[number, Record<string, string>]>]]>(
      this.env,
      this.name,
      "/MenuBar",
      "com.canonical.dbusmenu.GetLayout",
      "(0, -1, @as [])",
    );
    return children.map(([id, props]) => ({ id, ...props }));
  }

  /** Labels, with "—" for separators. */
  async menuLabels(): Promise<string[]> {
    return (await this.menu()).map((e) => (e.type === "separator" ? "—" : (e.label ?? "")));
  }

  async click(label: string): Promise<void> {
    const entry = (await this.menu()).find((e) => e.label === label);
    if (!entry) throw new Error(`no menu item ${label}`);
    await dbus(this.env, this.name, "/MenuBar", "com.canonical.dbusmenu.Event", `(${entry.id}, 'clicked', <0>, uint32 0)`);
  }

  /** A left click on the icon, as a tray host reports it. */
  async activate(): Promise<void> {
    await dbus(this.env, this.name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "(0, 0)");
  }
}

/** Collects the bus traffic matching `rule` as dbus-monitor prints it. */
export class BusMonitor {
  private text = "";
  private constructor(private readonly proc: ChildProcess) {
    proc.stdout?.on("data", (c: Buffer) => {
      this.text += c.toString();
    });
  }

  static async start(env: NodeJS.ProcessEnv, rule: string): Promise<BusMonitor> {
    const proc = spawn("dbus-monitor", ["--session", rule], { env, stdio: ["ignore", "pipe", "ignore"] });
    const monitor = new BusMonitor(proc);
    // dbus-monitor prints the NameAcquired/NameLost of its own set-up first.
    await until("dbus-monitor", async () => (monitor.text.length > 0 ? true : undefined));
    return monitor;
  }

  output(): string {
    return this.text;
  }

  async waitFor(what: string, pattern: RegExp): Promise<RegExpExecArray> {
    return until(what, async () => pattern.exec(this.text) ?? undefined);
  }

  async stop(): Promise<void> {
    const exited = new Promise((r) => this.proc.once("exit", r));
    this.proc.kill("SIGTERM");
    await exited;
  }
}

/** trayer: an XEmbed system tray, the kind GtkStatusIcon docks into. */
export async function startXEmbedTray(env: NodeJS.ProcessEnv): Promise<Daemon> {
  const proc = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200"], {
    env,
    stdio: "ignore",
  });
  await until("the XEmbed tray", async () => ((await xwindows(env, "--classname", "^panel$")).length ? true : undefined));
  return daemon(proc);
}

async function xwindows(env: NodeJS.ProcessEnv, ...query: string[]): Promise<string[]> {
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", ...query], { env });
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/**
 * Visible windows named "Quillmere", split into the main window and icons docked in an
 * XEmbed tray (those carry the application's name too).
 */
export async function quillmereWindows(env: NodeJS.ProcessEnv): Promise<{ main: string[]; docked: string[] }> {
  const out = { main: [] as string[], docked: [] as string[] };
  for (const id of await xwindows(env, "--name", "^Quillmere$")) {
    const { stdout } = await run("xwininfo", ["-id", id], { env });
    const width = Number(/Width:\s+(\d+)/.exec(stdout)?.[1]);
    (width >= 900 ? out.main : out.docked).push(id);
  }
  return out;
}

export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
