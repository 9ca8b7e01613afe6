import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeHost, installFakeHost, refuse } from "../../test/fakeHost";

type Bridge = typeof import("./index");

async function loadDesktop(replies: FakeHost["replies"] = {}): Promise<{ host: FakeHost; bridge: Bridge }> {
  vi.resetModules();
  const host = installFakeHost(replies);
  const bridge = await import("./index");
  return { host, bridge };
}

async function loadWeb(): Promise<Bridge> {
  vi.resetModules();
  return import("./index");
}

let host: FakeHost | undefined;

afterEach(() => {
  host?.remove();
  host = undefined;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("addresses", () => {
  it.each([
    ["https://example.com", "https://example.com/", "https://example.com/"],
    ["HTTP://Example.com/a b", "http://example.com/a%20b", "http://example.com/a%20b"],
    ["mailto:a@b.c", null, "mailto:a@b.c"],
    ["tel:+441234", null, "tel:+441234"],
    ["javascript:alert(1)", null, null],
    ["file:///etc/passwd", null, null],
    ["ftp://example.com/", null, null],
    ["example.com", null, null],
    ["/relative/path", null, null],
    ["", null, null],
  ])("%j", async (text, web, openable) => {
    const bridge = await loadWeb();
    expect(bridge.webAddress(text)).toBe(web);
    expect(bridge.openableAddress(text)).toBe(openable);
  });
});

describe("web build", () => {
  it("names the platform web and does nothing with host-only calls", async () => {
    const bridge = await loadWeb();
    expect(bridge.isDesktop).toBe(false);
    expect(bridge.platformName).toBe("web");
    await expect(bridge.syncTray(3, [])).resolves.toBeUndefined();
    await expect(bridge.getStartAtLogin()).resolves.toBeNull();
    await expect(bridge.setStartAtLogin(true)).resolves.toBe(false);
    await expect(bridge.currentLinks()).resolves.toBeNull();
    await expect(bridge.alertPermission()).resolves.toBe("unsupported");
    expect(bridge.canOpenMicrophoneSettings()).toBe(false);
    await expect(bridge.openMicrophoneSettings()).resolves.toBe(false);
    const unsubscribe = await bridge.onPauseAlerts(() => {});
    expect(() => unsubscribe()).not.toThrow();
    await expect(bridge.writeFileBytes("/tmp/x", new Uint8Array([1]))).rejects.toThrow(/desktop program/);
  });

  it("opens openable addresses in a new browsing context without opener", async () => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    const bridge = await loadWeb();
    await bridge.openExternal("mailto:someone@example.com");
    await bridge.openExternal("javascript:alert(1)");
    await bridge.openExternal("not an address");
    expect(open.mock.calls).toEqual([["mailto:someone@example.com", "_blank", "noopener,noreferrer"]]);
  });

  it("uses the page's own fetch", async () => {
    const fetch = vi.fn(async () => new Response("ok"));
    vi.stubGlobal("fetch", fetch);
    const bridge = await loadWeb();
    const init = { method: "POST", body: "x" };
    await bridge.hostFetch("https://api.example.com/x", init);
    expect(fetch).toHaveBeenCalledWith("https://api.example.com/x", init);
  });

  it("asks for notification permission before the first browser alert", async () => {
    const shown: unknown[] = [];
    class FakeNotification {
      static permission: NotificationPermission = "default";
      static requestPermission = vi.fn(async () => {
        FakeNotification.permission = "granted";
        return "granted" as const;
      });
      constructor(title: string, options: NotificationOptions) {
        shown.push([title, options.body]);
      }
    }
    vi.stubGlobal("Notification", FakeNotification);
    const bridge = await loadWeb();
    await bridge.showDesktopAlert("Ana in Travel", "Hello");
    expect(FakeNotification.requestPermission).toHaveBeenCalledOnce();
    expect(shown).toEqual([["Ana in Travel", "Hello"]]);
  });

  it("shows nothing and fails nothing when alerts are denied", async () => {
    const ctor = vi.fn();
    vi.stubGlobal(
      "Notification",
      Object.assign(ctor, { permission: "denied", requestPermission: vi.fn(async () => "denied") }),
    );
    const bridge = await loadWeb();
    await expect(bridge.showDesktopAlert("t", "b")).resolves.toBeUndefined();
    expect(ctor).not.toHaveBeenCalled();
    await expect(bridge.alertPermission()).resolves.toBe("denied");
  });
});

describe("desktop build: commands", () => {
  it("is recognised by the host's message channel", async () => {
    ({ host } = await loadDesktop());
    const bridge = await import("./index");
    expect(bridge.isDesktop).toBe(true);
    expect(bridge.platformName).toBe("desktop");
    await expect(bridge.alertPermission()).resolves.toBe("system");
  });

  it.each([
    [-3, 0],
    [2.7, 2],
    [12, 12],
    [Number.NaN, 0],
  ])("syncTray sends count %d as %d with the groups unchanged", async (count, sent) => {
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    const groups = [{ id: 9007199254740991, name: "Travel", unread: 4 }];
    await bridge.syncTray(count, groups);
    expect(host.calls.find((c) => c.cmd === "sync_tray")?.args).toEqual({
      count: sent,
      groups,
      paused: false,
    });
  });

  it("swallows refusals of tray, sends-pending, appearance, zoom and alerts", async () => {
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({
      sync_tray: refuse("no tray"),
      set_sends_pending: refuse("no"),
      set_appearance: refuse("no"),
      "plugin:webview|set_webview_zoom": refuse("webview|set_webview_zoom not allowed"),
      "plugin:notification|notify": refuse("no daemon"),
    }));
    await expect(bridge.syncTray(1, [], true)).resolves.toBeUndefined();
    await expect(bridge.setSendsPending(true)).resolves.toBeUndefined();
    await expect(bridge.setHostAppearance("dark")).resolves.toBeUndefined();
    await expect(bridge.setWebviewZoom(1.2)).resolves.toBeUndefined();
    await expect(bridge.showDesktopAlert("t", "b")).resolves.toBeUndefined();
    expect(host.calls.map((c) => c.cmd)).toEqual([
      "sync_tray",
      "set_sends_pending",
      "set_appearance",
      "plugin:webview|set_webview_zoom",
      "plugin:notification|notify",
    ]);
    expect(host.calls[3].args).toEqual({ value: 1.2 });
  });

  it("opens only openable addresses through the host's opener and passes its failure on", async () => {
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    await bridge.openExternal("mailto:help@example.com");
    await bridge.openExternal("file:///etc/passwd");
    await bridge.openExternal("javascript:alert(1)");
    await bridge.openExternal("www.example.com");
    expect(host.calls).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "mailto:help@example.com" } }]);
    host.replies["plugin:opener|open_url"] = refuse("opener|open_url not allowed");
    await expect(bridge.openExternal("https://example.com")).rejects.toThrow("opener|open_url not allowed");
  });

  it.each([
    [
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)",
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
    ],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "ms-settings:privacy-microphone"],
    [
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15",
      null,
    ],
    ["Mozilla/5.0 (X11; Ubuntu; Linux aarch64) AppleWebKit/605.1.15", null],
    ["", null],
  ])("microphone settings for %j", async (agent, url) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent);
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    expect(bridge.canOpenMicrophoneSettings()).toBe(url !== null);
    await expect(bridge.openMicrophoneSettings()).resolves.toBe(url !== null);
    // Where there is no page, the host is not asked at all.
    expect(host.calls).toEqual(url === null ? [] : [{ cmd: "plugin:opener|open_url", args: { url } }]);
  });

  it.each([
    // what the host said at start, what its facility answers, what the bridge answers
    [{ microphoneSettings: true }, true, true, true],
    [{ microphoneSettings: true }, false, true, false],
    [{ microphoneSettings: true }, "yes", true, false],
    [{ microphoneSettings: false }, true, false, false],
    [{ microphoneSettings: "true" }, true, false, false],
    [{}, true, false, false],
    [undefined, true, false, false],
  ])("on Linux, with host info %j and the host answering %j", async (info, answer, can, opened) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
    );
    vi.stubGlobal("__quillmereHostInfo", info);
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({ "plugin:system-settings|open_microphone": () => answer }));
    expect(bridge.canOpenMicrophoneSettings()).toBe(can);
    await expect(bridge.openMicrophoneSettings()).resolves.toBe(opened);
    expect(host.calls).toEqual(can ? [{ cmd: "plugin:system-settings|open_microphone", args: {} }] : []);
  });

  it("keeps the macOS address even where the host has Linux settings", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    vi.stubGlobal("__quillmereHostInfo", { microphoneSettings: true });
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    await expect(bridge.openMicrophoneSettings()).resolves.toBe(true);
    expect(host.calls.map((c) => c.cmd)).toEqual(["plugin:opener|open_url"]);
  });

  it("passes the host's refusal of the Linux settings on", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    vi.stubGlobal("__quillmereHostInfo", { microphoneSettings: true });
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({
      "plugin:system-settings|open_microphone": refuse("not allowed"),
    }));
    await expect(bridge.openMicrophoneSettings()).rejects.toThrow("not allowed");
  });

  it("passes the opener's refusal of the settings page on", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({ "plugin:opener|open_url": refuse("not allowed") }));
    await expect(bridge.openMicrophoneSettings()).rejects.toThrow("not allowed");
  });

  it("hands the launch-at-login state and refusals to the caller", async () => {
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({ "plugin:autostart|is_enabled": () => true }));
    await expect(bridge.getStartAtLogin()).resolves.toBe(true);
    await expect(bridge.setStartAtLogin(false)).resolves.toBe(false);
    expect(host.calls.at(-1)?.cmd).toBe("plugin:autostart|disable");
    host.replies["plugin:autostart|is_enabled"] = refuse("no");
    host.replies["plugin:autostart|enable"] = refuse("cannot write the autostart entry");
    await expect(bridge.getStartAtLogin()).resolves.toBeNull();
    await expect(bridge.setStartAtLogin(true)).rejects.toThrow("cannot write the autostart entry");
  });

  it("reads the start links and asks the save dialog with one filter", async () => {
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({
      "plugin:deep-link|get_current": () => ["quillmere://auth?code=1"],
      "plugin:dialog|save": () => null,
    }));
    await expect(bridge.currentLinks()).resolves.toEqual(["quillmere://auth?code=1"]);
    await expect(bridge.chooseSavePath("photo.jpg", "Image", ["jpg"])).resolves.toBeNull();
    expect(host.calls.at(-1)?.args).toEqual({
      defaultPath: "photo.jpg",
      filters: [{ name: "Image", extensions: ["jpg"] }],
    });
    host.replies["plugin:deep-link|get_current"] = refuse("no");
    await expect(bridge.currentLinks()).resolves.toBeNull();
  });
});

describe("desktop build: bodies over the page's fetch", () => {
  it("sends hostFetch to the host's HTTP path with the same method, headers, body and signal", async () => {
    const fetch = vi.fn(async () => new Response("{}", { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    const controller = new AbortController();
    const target = "https://bucket.s3.amazonaws.com/up?X-Amz-Signature=a+b&c=d e";
    await bridge.hostFetch(target, {
      method: "PUT",
      headers: { "Content-Type": "video/mp4" },
      body: "héllo",
      signal: controller.signal,
    });
    const [url, sent] = fetch.mock.calls[0] as unknown as [URL, RequestInit];
    const query = new URL(String(url)).searchParams;
    expect(String(url)).toMatch(
      new RegExp(
        `^${location.origin}/\\.host/http\\?url=${encodeURIComponent(target).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}&`,
      ),
    );
    expect(query.get("url")).toBe(target);
    expect(query.get("length")).toBe("6"); // bytes, not characters
    expect(query.get("body")).toBeNull();
    expect(sent.method).toBe("PUT");
    expect(new Headers(sent.headers).get("content-type")).toBe("video/mp4");
    expect(sent.body).toBe("héllo");
    expect(sent.signal).toBe(controller.signal);
  });

  it("sends a Blob body as acknowledged pieces, the last one marked", async () => {
    const { BODY_PIECE_BYTES } = await import("./hostFetch");
    const fetch = vi.fn(async (_url: URL, _init?: RequestInit) => new Response("ok", { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    const size = BODY_PIECE_BYTES * 2 + 5;
    const bytes = new Uint8Array(size).map((_, i) => i & 255);
    // Node's Blob: jsdom's cannot read itself back.
    const { Blob: NodeBlob } = (await import("node:buffer" as string)) as { Blob: typeof Blob };
    const body = new NodeBlob([bytes]);
    await bridge.hostFetch("https://bucket.s3.amazonaws.com/up", { method: "PUT", body });
    await vi.waitFor(() => expect(fetch.mock.calls.length).toBe(4));
    const [main, ...pieces] = fetch.mock.calls.map(([url, init]) => ({ url: new URL(String(url)), init }));
    expect(main.url.searchParams.get("body")).toBe("stream");
    expect(main.url.searchParams.get("length")).toBe(String(size));
    expect(main.init?.body).toBeUndefined();
    const rid = main.url.searchParams.get("rid");
    expect(
      pieces.map((p) => [
        p.url.pathname,
        p.url.searchParams.get("rid"),
        p.url.searchParams.get("seq"),
        p.url.searchParams.get("last"),
      ]),
    ).toEqual([
      ["/.host/http/body", rid, "0", "0"],
      ["/.host/http/body", rid, "1", "0"],
      ["/.host/http/body", rid, "2", "1"],
    ]);
    const buffers = pieces.map((p) => p.init?.body as ArrayBuffer);
    expect(buffers.map((b) => b.byteLength)).toEqual([BODY_PIECE_BYTES, BODY_PIECE_BYTES, 5]);
    const sent = new Uint8Array(size);
    buffers.reduce((at, b) => {
      sent.set(new Uint8Array(b), at);
      return at + b.byteLength;
    }, 0);
    expect(sent.every((b, i) => b === bytes[i])).toBe(true);
  });

  it("keeps only a few pieces in flight and stops at the first refusal", async () => {
    const { BODY_PIECE_BYTES, PIECES_IN_FLIGHT } = await import("./hostFetch");
    const waiting: Array<(r: Response) => void> = [];
    const pieceUrls: URL[] = [];
    const fetch = vi.fn((url: URL) => {
      if (!String(url).includes("/.host/http/body")) return new Promise<Response>(() => {});
      pieceUrls.push(new URL(String(url)));
      return new Promise<Response>((resolve) => waiting.push(resolve));
    });
    vi.stubGlobal("fetch", fetch);
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    const { Blob: NodeBlob } = (await import("node:buffer" as string)) as { Blob: typeof Blob };
    const body = new NodeBlob([new Uint8Array(BODY_PIECE_BYTES * 10)]);
    void bridge.hostFetch("https://bucket.s3.amazonaws.com/up", { method: "PUT", body });
    await vi.waitFor(() => expect(waiting.length).toBe(PIECES_IN_FLIGHT));
    await new Promise((r) => setTimeout(r, 20));
    expect(waiting.length).toBe(PIECES_IN_FLIGHT); // no more until one is acknowledged
    waiting.shift()?.(new Response("sent"));
    await vi.waitFor(() => expect(pieceUrls.length).toBe(PIECES_IN_FLIGHT + 1));
    expect(pieceUrls.map((u) => u.searchParams.get("seq"))).toEqual(["0", "1", "2", "3", "4"]);
    // A refused piece ends the body: the transfer is cancelled and nothing more is sent.
    waiting.shift()?.(new Response("no such transfer", { status: 404 }));
    await vi.waitFor(() => expect(host?.calls.some((c) => c.cmd === "plugin:http|fetch_cancel")).toBe(true));
    for (const resolve of waiting.splice(0)) resolve(new Response("sent"));
    await new Promise((r) => setTimeout(r, 20));
    expect(pieceUrls.length).toBe(PIECES_IN_FLIGHT + 1);
  });

  it("tells the host to stop a transfer the page aborted", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise<Response>(() => {})),
    );
    const { host: fake, bridge } = await loadDesktop();
    host = fake;
    const controller = new AbortController();
    void bridge.hostFetch("https://quillmere.com/api/users", { signal: controller.signal });
    await vi.waitFor(() => expect((globalThis.fetch as ReturnType<typeof vi.fn>).mock.calls.length).toBe(1));
    const [url] = (globalThis.fetch as ReturnType<typeof vi.fn>).mock.calls[0] as [URL];
    controller.abort();
    await vi.waitFor(() =>
      expect(fake.calls).toContainEqual({
        cmd: "plugin:http|fetch_cancel",
        args: { rid: new URL(String(url)).searchParams.get("rid") },
      }),
    );
  });

  it("rejects like a network failure when the host refuses", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        throw new TypeError("Load failed");
      }),
    );
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    await expect(bridge.hostFetch("http://192.168.0.1/")).rejects.toBeInstanceOf(TypeError);
  });

  it("writes file bytes and copies pictures by POST, turning a non-2xx answer into its text", async () => {
    const fetch = vi
      .fn()
      .mockResolvedValueOnce(new Response(null, { status: 204 }))
      .mockResolvedValueOnce(new Response("path was not chosen in the save dialog", { status: 403 }))
      .mockResolvedValueOnce(new Response("not a PNG", { status: 400 }));
    vi.stubGlobal("fetch", fetch);
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop());
    const bytes = new Uint8Array([1, 2, 3]);
    await bridge.writeFileBytes("/home/ana/My photo.jpg", bytes);
    expect(String(fetch.mock.calls[0][0])).toBe(
      `${location.origin}/.host/fs/write_file?path=${encodeURIComponent("/home/ana/My photo.jpg")}`,
    );
    expect(fetch.mock.calls[0][1]).toEqual({ method: "POST", body: bytes });
    await expect(bridge.writeFileBytes("/etc/passwd", bytes)).rejects.toThrow(
      "path was not chosen in the save dialog",
    );
    await expect(bridge.copyImageBytes(bytes)).rejects.toThrow("not a PNG");
    expect(String(fetch.mock.calls[2][0])).toBe(`${location.origin}/.host/clipboard/write_image`);
  });
});

describe("host event subscriptions", () => {
  it("answers the unsubscribe only after the host confirmed, then delivers payloads", async () => {
    let confirm: (id: number) => void = () => {};
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({
      "plugin:event|listen": () => new Promise<number>((resolve) => (confirm = resolve)),
    }));
    const hours: number[] = [];
    let answered = false;
    const pending = bridge
      .onPauseAlerts((h) => hours.push(h))
      .then((u) => {
        answered = true;
        return u;
      });
    await Promise.resolve();
    await Promise.resolve();
    expect(answered).toBe(false);
    expect(host.calls).toEqual([{ cmd: "plugin:event|listen", args: { event: "pause-alerts" } }]);
    confirm(17);
    const unsubscribe = await pending;
    host.emit("pause-alerts", 8);
    expect(hours).toEqual([8]);

    unsubscribe();
    unsubscribe();
    host.emit("pause-alerts", 1);
    expect(hours).toEqual([8]);
    expect(host.listenerCount("pause-alerts")).toBe(0);
    expect(host.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "pause-alerts", id: 17 } },
    ]);
  });

  it("hands the event record to listenHost and plain values to the named helpers", async () => {
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({ "plugin:event|listen": () => 3 }));
    const records: unknown[] = [];
    const chats: number[] = [];
    const links: string[][] = [];
    let quits = 0;
    await bridge.listenHost("open-chat", (e) => records.push(e));
    await bridge.onOpenChat((id) => chats.push(id));
    await bridge.onLinksOpened((l) => links.push(l));
    await bridge.onQuitRequested((...args: unknown[]) => {
      expect(args).toEqual([]);
      quits++;
    });
    host.emit("open-chat", 42);
    host.emit("deep-link", ["quillmere://auth?code=9"]);
    host.emit("quit-requested", null);
    expect(records).toEqual([{ event: "open-chat", id: 3, payload: 42 }]);
    expect(chats).toEqual([42]);
    expect(links).toEqual([["quillmere://auth?code=9"]]);
    expect(quits).toBe(1);
  });

  it("leaves the client working when the host refuses a subscription", async () => {
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop({ "plugin:event|listen": refuse("event|listen not allowed") }));
    const handler = vi.fn();
    const unsubscribe = await bridge.onPauseAlerts(handler);
    host.emit("pause-alerts", 1);
    expect(handler).not.toHaveBeenCalled();
    expect(host.listenerCount("pause-alerts")).toBe(0);
    unsubscribe();
    expect(host.calls.some((c) => c.cmd === "plugin:event|unlisten")).toBe(false);
  });
});

describe("taskbar badge", () => {
  let drawn: { text: string; font: string }[];

  beforeEach(() => {
    drawn = [];
    let font = "";
    const ctx = {
      fillStyle: "",
      textAlign: "",
      textBaseline: "",
      set font(v: string) {
        font = v;
      },
      get font() {
        return font;
      },
      beginPath() {},
      arc() {},
      fill() {},
      fillText(text: string) {
        drawn.push({ text, font });
      },
    };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
      () => ctx as unknown as CanvasRenderingContext2D,
    );
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((cb) =>
      // jsdom's Blob cannot read itself back.
      setTimeout(() => cb({ arrayBuffer: async () => new Uint8Array([137, 80, 78, 71]).buffer } as Blob)),
    );
  });

  async function onPlatform(platform: string, replies: FakeHost["replies"] = {}) {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    let bridge: Bridge;
    ({ host, bridge } = await loadDesktop(replies));
    return bridge;
  }

  const badges = () => host?.calls.filter((c) => c.cmd === "set_taskbar_badge").map((c) => c.args.png) ?? [];

  it("collapses a burst of counts to the first and the latest", async () => {
    const bridge = await onPlatform("Win32");
    const first = bridge.updateTaskbarBadge(5);
    void bridge.updateTaskbarBadge(6);
    void bridge.updateTaskbarBadge(7);
    await first;
    expect(drawn.map((d) => d.text)).toEqual(["5", "7"]);
    expect(badges()).toEqual([
      [137, 80, 78, 71],
      [137, 80, 78, 71],
    ]);
  });

  it.each([
    [100, "99+", 13],
    [42, "42", 17],
    [7, "7", 21],
  ])("draws %d as %s at %d px", async (count, text, px) => {
    const bridge = await onPlatform("Win32");
    await bridge.updateTaskbarBadge(count);
    expect(drawn).toEqual([{ text, font: `bold ${px}px "Segoe UI", sans-serif` }]);
  });

  it("removes the badge for zero and sends nothing elsewhere than Windows", async () => {
    let bridge = await onPlatform("Win32");
    await bridge.updateTaskbarBadge(3);
    await bridge.updateTaskbarBadge(0);
    expect(badges()).toEqual([[137, 80, 78, 71], null]);
    host?.remove();
    bridge = await onPlatform("MacIntel");
    await bridge.syncTray(4, []);
    await bridge.updateTaskbarBadge(4);
    expect(badges()).toEqual([]);
  });

  it("redraws the same count after a failed send", async () => {
    let fail = true;
    const bridge = await onPlatform("Win32", {
      set_taskbar_badge: () => {
        if (fail) throw new Error("taskbar gone");
        return null;
      },
    });
    await bridge.updateTaskbarBadge(2);
    fail = false;
    await bridge.updateTaskbarBadge(2);
    await bridge.updateTaskbarBadge(2);
    expect(badges()).toHaveLength(2);
  });

  it("counts a badge as shown when no drawing context is available", async () => {
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue(null);
    const bridge = await onPlatform("Win32");
    await bridge.updateTaskbarBadge(9);
    await bridge.updateTaskbarBadge(9);
    expect(badges()).toEqual([]);
    await bridge.updateTaskbarBadge(0);
    expect(badges()).toEqual([null]);
  });

  it("is started by syncTray without holding it up", async () => {
    const bridge = await onPlatform("Win32");
    await bridge.syncTray(1, []);
    expect(host?.calls.map((c) => c.cmd)).toEqual(["sync_tray"]);
    await vi.waitFor(() => expect(badges()).toHaveLength(1));
  });
});

describe("desktop build: downloading into a saved file", () => {
  it("posts the address and path, and an abort cancels the same transfer", async () => {
    const loaded = await loadDesktop();
    host = loaded.host;
    let answer: (r: Response) => void = () => {};
    const fetch = vi.fn((_url: URL, _init?: RequestInit) => new Promise<Response>((r) => (answer = r)));
    vi.stubGlobal("fetch", fetch);
    const stop = new AbortController();
    const done = loaded.bridge.downloadToFile("https://cdn.example/a b.mp4", "/home/m/a b.mp4", {
      signal: stop.signal,
    });
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    const [url, init] = fetch.mock.calls[0];
    expect(url.pathname).toBe("/.host/fs/download");
    expect(init?.method).toBe("POST");
    expect(url.searchParams.get("url")).toBe("https://cdn.example/a b.mp4");
    expect(url.searchParams.get("path")).toBe("/home/m/a b.mp4");
    stop.abort();
    expect(host.calls.at(-1)).toEqual({
      cmd: "plugin:http|fetch_cancel",
      args: { rid: url.searchParams.get("rid") },
    });
    answer(new Response("aborted", { status: 502 }));
    await expect(done).rejects.toThrow("aborted");
    await expect(loaded.bridge.downloadToFile("https://x/", "/p", { signal: stop.signal })).rejects.toThrow();
  });
});
