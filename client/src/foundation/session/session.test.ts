import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createLastSync } from "./lastSync";
import { createSessionStore, type SecretStore } from "./sessionStore";
import { webStorage } from "./storage";
import { createTextSizePreference } from "./textSize";
import { createThemePreference } from "./theme";

const storage = webStorage();

/** Storage that refuses every access, as a browser with storage disabled does. */
const refusing = webStorage(() => {
  throw new DOMException("denied", "SecurityError");
});

beforeEach(() => localStorage.clear());

describe("storage wrapper", () => {
  it("gives null for refused reads and drops refused writes", () => {
    expect(refusing.read("qm.token")).toBeNull();
    expect(() => {
      refusing.write("qm.theme", "dark");
      refusing.remove("qm.theme");
      refusing.removePrefixed("qm.");
    }).not.toThrow();
  });

  it("ignores a full quota", () => {
    const full = webStorage(
      () =>
        ({
          setItem() {
            throw new DOMException("full", "QuotaExceededError");
          },
        }) as unknown as Storage,
    );
    expect(() => full.write("qm.cache", "x")).not.toThrow();
  });
});

describe("SessionStore in the browser", () => {
  it("starts from the stored keys; the e-mail alone is no session", () => {
    localStorage.setItem("qm.email", "ana@example.com");
    expect(createSessionStore(storage, null).get()).toEqual({ token: null, email: "ana@example.com" });
    localStorage.setItem("qm.token", "t1");
    expect(createSessionStore(storage, null).token()).toBe("t1");
    expect(createSessionStore(refusing, null).get()).toEqual({ token: null, email: null });
  });

  it("signIn writes both keys, replaces the snapshot and always notifies", () => {
    const store = createSessionStore(storage, null);
    const seen: string[] = [];
    store.subscribe(() => seen.push(`a:${store.token()}:${localStorage.getItem("qm.token")}`));
    store.subscribe(() => seen.push("b"));
    store.signIn("t1", "Ana@Example.com");
    const first = store.get();
    store.signIn("t1", "Ana@Example.com");
    expect(store.get()).not.toBe(first);
    expect(store.get()).toEqual(first);
    expect(seen).toEqual(["a:t1:t1", "b", "a:t1:t1", "b"]);
    expect(localStorage.getItem("qm.email")).toBe("Ana@Example.com");
  });

  it("clear removes both keys and notifies once for two calls; signed out it does nothing", () => {
    const store = createSessionStore(storage, null);
    const listener = vi.fn();
    store.subscribe(listener);
    store.clear();
    expect(listener).not.toHaveBeenCalled();
    store.signIn("t1", "ana@example.com");
    store.clear();
    store.clear();
    expect(listener).toHaveBeenCalledTimes(2);
    expect(localStorage.getItem("qm.token")).toBeNull();
    expect(localStorage.getItem("qm.email")).toBeNull();
  });

  it("keeps working in memory when storage refuses", () => {
    const store = createSessionStore(refusing, null);
    store.signIn("t1", "a@b.c");
    expect(store.token()).toBe("t1");
  });
});

describe("SessionStore in the desktop build", () => {
  function memorySecrets(initial: Record<string, string> = {}) {
    const values = new Map(Object.entries(initial));
    const secrets: SecretStore & { values: Map<string, string>; fail: boolean } = {
      values,
      fail: false,
      async get(key) {
        if (secrets.fail) throw new Error("no secret service");
        return values.get(key) ?? null;
      },
      async set(key, value) {
        if (secrets.fail) throw new Error("no secret service");
        values.set(key, value);
      },
      async delete(key) {
        if (secrets.fail) throw new Error("no secret service");
        values.delete(key);
      },
    };
    return secrets;
  }

  it("loads the token from the secret store once ready, and notifies", async () => {
    localStorage.setItem("qm.email", "ana@example.com");
    const store = createSessionStore(storage, memorySecrets({ "qm.token": "secret-1" }));
    const listener = vi.fn();
    store.subscribe(listener);
    expect(store.token()).toBeNull();
    await store.ready();
    expect(store.get()).toEqual({ token: "secret-1", email: "ana@example.com" });
    expect(listener).toHaveBeenCalledOnce();
  });

  it("keeps the token out of local storage through sign-in and sign-out", async () => {
    const secrets = memorySecrets();
    const store = createSessionStore(storage, secrets);
    await store.ready();
    store.signIn("t2", "ana@example.com");
    await vi.waitFor(() => expect(secrets.values.get("qm.token")).toBe("t2"));
    expect(localStorage.getItem("qm.token")).toBeNull();
    expect(localStorage.getItem("qm.email")).toBe("ana@example.com");
    store.clear();
    await vi.waitFor(() => expect(secrets.values.has("qm.token")).toBe(false));
  });

  it("falls back to the local-storage key when no secret service answers", async () => {
    localStorage.setItem("qm.token", "old");
    const secrets = memorySecrets();
    secrets.fail = true;
    const store = createSessionStore(storage, secrets);
    await store.ready();
    expect(store.token()).toBe("old");
    store.signIn("new", "a@b.c");
    await vi.waitFor(() => expect(localStorage.getItem("qm.token")).toBe("new"));
  });

  it("moves a token left in local storage into the secret store", async () => {
    localStorage.setItem("qm.token", "left-behind");
    const secrets = memorySecrets();
    const store = createSessionStore(storage, secrets);
    await store.ready();
    expect(store.token()).toBe("left-behind");
    expect(secrets.values.get("qm.token")).toBe("left-behind");
    expect(localStorage.getItem("qm.token")).toBeNull();
  });

  it("lets a sign-in made while loading win over the stored token", async () => {
    const store = createSessionStore(storage, memorySecrets({ "qm.token": "stale" }));
    const loading = store.ready();
    store.signIn("fresh", "a@b.c");
    await loading;
    expect(store.token()).toBe("fresh");
  });

  it("leaves no token behind when a failed secret write is followed by sign-out", async () => {
    const secrets = memorySecrets();
    const store = createSessionStore(storage, secrets);
    await store.ready();
    secrets.fail = true;
    store.signIn("t3", "a@b.c");
    store.clear();
    await vi.waitFor(() => expect(store.token()).toBeNull());
    await new Promise((r) => setTimeout(r, 0));
    expect(localStorage.getItem("qm.token")).toBeNull();
  });
});

describe("LastSync", () => {
  it.each([
    ["1700000000000", 1700000000000],
    ["0", null],
    ["-5", null],
    ["soon", null],
    [null, null],
  ])("reads %j as %j", (text, value) => {
    if (text !== null) localStorage.setItem("qm.lastSync", text);
    expect(createLastSync(storage).get()).toBe(value);
  });

  it("writes at most every 30 s but always remembers the latest touch", () => {
    let now = 1_000_000;
    const marker = createLastSync(storage, () => now);
    marker.touch();
    now += 10_000;
    marker.touch();
    expect(marker.get()).toBe(1_010_000);
    expect(localStorage.getItem("qm.lastSync")).toBe("1000000");
    now += 20_000;
    marker.touch();
    expect(localStorage.getItem("qm.lastSync")).toBe("1030000");
    marker.clear();
    expect(marker.get()).toBeNull();
    expect(localStorage.getItem("qm.lastSync")).toBeNull();
    marker.touch();
    expect(localStorage.getItem("qm.lastSync")).toBe("1030000");
  });
});

describe("ThemePreference", () => {
  let dark: boolean;
  let changeListeners: (() => void)[];
  const host = vi.fn();

  beforeEach(() => {
    dark = false;
    changeListeners = [];
    host.mockReset();
    document.documentElement.removeAttribute("data-theme");
  });

  afterEach(() => document.documentElement.removeAttribute("data-theme"));

  function make() {
    return createThemePreference({
      storage,
      root: () => document.documentElement,
      darkQuery: () =>
        ({
          get matches() {
            return dark;
          },
          addEventListener: (_: string, cb: () => void) => changeListeners.push(cb),
        }) as unknown as MediaQueryList,
      setHostAppearance: host,
    });
  }

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "system"],
    ["blue", "system"],
  ])("reads %j as %j", (text, mode) => {
    localStorage.setItem("qm.theme", text);
    expect(make().get()).toBe(mode);
  });

  it("applies the resolved theme, tells the host and removes the key for system", () => {
    const theme = make();
    const listener = vi.fn();
    theme.subscribe(listener);
    theme.set("dark");
    expect(localStorage.getItem("qm.theme")).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.style.colorScheme).toBe("dark");
    theme.set("system");
    expect(localStorage.getItem("qm.theme")).toBeNull();
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(host.mock.calls).toEqual([["dark"], ["system"]]);
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("follows the system scheme only while set to system", () => {
    const theme = make();
    theme.init();
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(host.mock.calls).toEqual([["system"]]);
    const listener = vi.fn();
    theme.subscribe(listener);
    dark = true;
    for (const cb of changeListeners) cb();
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(host.mock.calls.at(-1)).toEqual(["system"]);
    expect(listener).toHaveBeenCalledOnce();

    theme.set("light");
    dark = false;
    for (const cb of changeListeners) cb();
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("resolves system to light where the query is unavailable", () => {
    const theme = createThemePreference({
      storage,
      root: () => document.documentElement,
      darkQuery: () => null,
      setHostAppearance: host,
    });
    expect(theme.resolve("system")).toBe("light");
    expect(() => theme.init()).not.toThrow();
  });
});

describe("TextSizePreference", () => {
  it.each([
    ["1.35", 1.35],
    ["1.1", 1.1],
    ["1.15", 1],
    ["big", 1],
    ["", 1],
  ])("reads %j as %d", (text, factor) => {
    localStorage.setItem("qm.textSize", text);
    expect(createTextSizePreference(storage, true, vi.fn()).get()).toBe(factor);
  });

  it("zooms the web view only where supported", () => {
    const zoom = vi.fn();
    const desktop = createTextSizePreference(storage, true, zoom);
    desktop.restore();
    expect(zoom).not.toHaveBeenCalled();
    desktop.set(1.2);
    expect(localStorage.getItem("qm.textSize")).toBe("1.2");
    expect(zoom).toHaveBeenLastCalledWith(1.2);
    createTextSizePreference(storage, true, zoom).restore();
    expect(zoom).toHaveBeenCalledTimes(2);

    const web = createTextSizePreference(storage, false, zoom);
    web.set(1.35);
    web.restore();
    expect(zoom).toHaveBeenCalledTimes(2);
  });
});
