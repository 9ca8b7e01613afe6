import { afterEach, describe, expect, it, vi } from "vitest";
import { type FakeHost, installFakeHost } from "../../test/fakeHost";
import { toastStore } from "../ui/toast";

type Media = typeof import("./media");

let host: FakeHost | undefined;

async function loadWeb(): Promise<Media> {
  vi.resetModules();
  return import("./media");
}

async function loadDesktop(replies: FakeHost["replies"] = {}): Promise<Media> {
  vi.resetModules();
  host = installFakeHost(replies);
  return import("./media");
}

/** What the toast store holds, by kind and text. */
async function toasts(): Promise<string[]> {
  const { toastStore: store } = await import("../ui/toast");
  return store.get().map((t) => `${t.kind}: ${t.message}`);
}

afterEach(async () => {
  host?.remove();
  host = undefined;
  (await import("../ui/toast")).toastStore.clear();
  toastStore.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** A request body as bytes, whichever realm's Blob or buffer it is. */
async function bytesOf(body: BodyInit | null | undefined): Promise<Uint8Array> {
  return new Uint8Array(await new Response(body).arrayBuffer());
}

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

/** The page's fetch in the desktop program: host routes by path, anything else is the web view's own. */
function desktopFetch(routes: {
  remote?: (url: string) => Response;
  download?: (params: URLSearchParams) => Response;
  webView?: (url: string) => Response;
}) {
  const fetch = vi.fn(async (input: string | URL, _init?: RequestInit) => {
    const url = new URL(String(input), "http://page.test/");
    if (url.pathname === "/.host/http") {
      const remote = routes.remote?.(url.searchParams.get("url") ?? "");
      if (!remote) throw new TypeError("Load failed");
      return remote;
    }
    if (url.pathname === "/.host/fs/download")
      return routes.download?.(url.searchParams) ?? new Response("no", { status: 500 });
    if (url.pathname === "/.host/fs/write_file") return new Response("saved");
    if (url.pathname === "/.host/clipboard/write_image") return new Response("copied");
    const own = routes.webView?.(String(input));
    if (!own) throw new TypeError("Load failed");
    return own;
  });
  vi.stubGlobal("fetch", fetch);
  const to = (path: string) =>
    fetch.mock.calls
      .map(([input, init]) => ({ url: new URL(String(input), "http://page.test/"), init }))
      .filter((c) => c.url.pathname === path);
  return { fetch, to };
}

describe("saving in the desktop program", () => {
  const stored = "https://cdn.example/u/clip";

  it("proposes the name and filter, then has the host fetch the file into the chosen path", async () => {
    const media = await loadDesktop({ "plugin:dialog|save": () => "/home/m/Videos/clip.mov" });
    const { to } = desktopFetch({
      remote: () => new Response("x".repeat(10), { headers: { "content-type": "video/quicktime" } }),
      download: () => Response.json({ bytes: 10, contentType: "video/quicktime" }),
    });
    expect(await media.saveMedia(stored)).toBe("saved");
    const dialog = host?.calls.find((c) => c.cmd === "plugin:dialog|save");
    expect(dialog?.args).toMatchObject({ filters: [{ name: "Video", extensions: ["mov"] }] });
    expect(String(dialog?.args.defaultPath)).toMatch(/^quillmere-\d{4}-\d\d-\d\d\.mov$/);
    const [download] = to("/.host/fs/download");
    expect(download.init?.method).toBe("POST");
    expect(download.url.searchParams.get("url")).toBe(stored);
    expect(download.url.searchParams.get("path")).toBe("/home/m/Videos/clip.mov");
    // The page never wrote the bytes itself.
    expect(to("/.host/fs/write_file")).toHaveLength(0);
    expect(await toasts()).toEqual(["success: Saved"]);
  });

  it("passes the host's progress on, for its own download only", async () => {
    const media = await loadDesktop({ "plugin:dialog|save": () => "/tmp/x.jpg" });
    desktopFetch({
      remote: () => new Response("", { headers: { "content-type": "image/jpeg" } }),
      download: (params) => {
        const rid = params.get("rid");
        host?.emit("download-progress", { rid: "someone-else", received: 1, total: 2 });
        host?.emit("download-progress", { rid, received: 5, total: 10 });
        return Response.json({ bytes: 10, contentType: "image/jpeg" });
      },
    });
    const seen: unknown[] = [];
    await media.saveMedia("https://cdn.example/u/a.jpg", { onProgress: (p) => seen.push(p) });
    expect(seen).toEqual([{ received: 5, total: 10 }]);
    expect(host?.listenerCount("download-progress")).toBe(0);
  });

  it("a cancelled dialog ends in silence, with nothing fetched into a file", async () => {
    const media = await loadDesktop({ "plugin:dialog|save": () => null });
    const { to } = desktopFetch({
      remote: () => new Response("", { headers: { "content-type": "image/png" } }),
    });
    expect(await media.saveMedia("https://cdn.example/u/a.png")).toBe("cancelled");
    expect(to("/.host/fs/download")).toHaveLength(0);
    expect(await toasts()).toEqual([]);
  });

  it.each([
    ["the host's download fails", { download: () => new Response("HTTP 404", { status: 502 }) }],
    ["the file is missing either way", { remote: () => new Response("", { status: 404 }) }],
    ["the dialog is refused", { dialogRefused: true }],
  ])("one error toast when %s", async (_what, { dialogRefused, ...routes }: Record<string, unknown>) => {
    const media = await loadDesktop({
      "plugin:dialog|save": () => {
        if (dialogRefused) throw new Error("refused");
        return "/tmp/a.png";
      },
    });
    desktopFetch({
      remote: () => new Response("", { headers: { "content-type": "image/png" } }),
      webView: () => new Response("", { status: 404 }),
      ...(routes as Parameters<typeof desktopFetch>[0]),
    });
    expect(await media.saveMedia("https://cdn.example/u/a.png")).toBe("failed");
    expect(await toasts()).toEqual(["error: Could not save the image."]);
  });

  it("when the host cannot reach the file, the web view fetches it and the host writes its bytes", async () => {
    const media = await loadDesktop({ "plugin:dialog|save": () => "/tmp/a.gif" });
    const { to } = desktopFetch({
      webView: () => new Response(new Uint8Array([7, 8, 9]), { headers: { "content-type": "image/gif" } }),
    });
    expect(await media.saveMedia("https://cdn.example/u/a")).toBe("saved");
    expect(host?.calls.find((c) => c.cmd === "plugin:dialog|save")?.args.filters).toEqual([
      { name: "Image", extensions: ["gif"] },
    ]);
    const [write] = to("/.host/fs/write_file");
    expect(write.url.searchParams.get("path")).toBe("/tmp/a.gif");
    expect(await bytesOf(write.init?.body)).toEqual(new Uint8Array([7, 8, 9]));
    expect(to("/.host/fs/download")).toHaveLength(0);
  });
});

describe("saving in a browser", () => {
  it("offers the file as a download under its save name and lets the address go 10 s later", async () => {
    vi.useFakeTimers();
    const media = await loadWeb();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(new Uint8Array([1]), { headers: { "content-type": "image/webp" } })),
    );
    const create = vi.fn(() => "blob:saved");
    const revoke = vi.fn();
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke }));
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    expect(await media.saveMedia("https://cdn.example/u/download")).toBe("saved");
    expect(clicked).toHaveLength(1);
    expect(clicked[0].download).toMatch(/^quillmere-\d{4}-\d\d-\d\d\.webp$/);
    expect(clicked[0].href).toBe("blob:saved");
    expect(clicked[0].isConnected).toBe(false);
    vi.advanceTimersByTime(9_999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith("blob:saved");
    vi.useRealTimers();
  });

  it("a failed fetch is not tried again and ends in one error toast", async () => {
    const media = await loadWeb();
    const fetch = vi.fn(async () => new Response("gone", { status: 410 }));
    vi.stubGlobal("fetch", fetch);
    await expect(media.fetchMedia("https://cdn.example/u/a.png")).rejects.toThrow("HTTP 410");
    expect(await media.saveMedia("https://cdn.example/u/a.png")).toBe("failed");
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(await toasts()).toEqual(["error: Could not save the image."]);
  });
});

describe("copying a picture", () => {
  it("a PNG goes to the host's clipboard as it is", async () => {
    const media = await loadDesktop();
    const { to } = desktopFetch({
      remote: () => new Response(PNG, { headers: { "content-type": "image/png" } }),
    });
    expect(await media.copyImage("https://cdn.example/u/a.png")).toBe(true);
    const [copy] = to("/.host/clipboard/write_image");
    expect(await bytesOf(copy.init?.body)).toEqual(PNG);
    expect(await toasts()).toEqual(["success: Image copied"]);
  });

  it("a picture that does not decode cannot be copied", async () => {
    const media = await loadDesktop();
    const { to } = desktopFetch({
      remote: () => new Response("not a picture", { headers: { "content-type": "image/jpeg" } }),
    });
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => {} }));
    const decode = vi.fn(async () => {
      throw new Error("EncodingError");
    });
    Object.defineProperty(HTMLImageElement.prototype, "decode", { value: decode, configurable: true });
    expect(await media.copyImage("https://cdn.example/u/a.jpg")).toBe(false);
    expect(decode).toHaveBeenCalled();
    delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
    expect(to("/.host/clipboard/write_image")).toHaveLength(0);
    expect(await toasts()).toEqual(["error: Could not copy the image."]);
  });

  it("in a browser, one clipboard item of PNG", async () => {
    const media = await loadWeb();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(PNG, { headers: { "content-type": "image/png" } })),
    );
    const written: Record<string, Promise<Blob>>[] = [];
    vi.stubGlobal(
      "ClipboardItem",
      class {
        constructor(readonly items: Record<string, Promise<Blob>>) {
          written.push(items);
        }
      },
    );
    vi.stubGlobal("navigator", { clipboard: { write: vi.fn(async () => {}) } });
    expect(await media.copyImage("https://cdn.example/u/a.png")).toBe(true);
    expect(Object.keys(written[0])).toEqual(["image/png"]);
    expect(new Uint8Array(await (await written[0]["image/png"]).arrayBuffer())).toEqual(PNG);
  });
});

describe("copyText", () => {
  it.each([
    ["Link", true, "success: Link copied"],
    ["Email address", false, "error: Could not copy the email address."],
    ["Transcript", false, "error: Could not copy the transcript."],
  ])("%s, clipboard works: %s", async (what, works, shown) => {
    const media = await loadWeb();
    const writeText = vi.fn(async () => {
      if (!works) throw new Error("denied");
    });
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    document.execCommand = vi.fn(() => false);
    expect(await media.copyText("hello", what)).toBe(works);
    expect(writeText).toHaveBeenCalledWith("hello");
    expect(await toasts()).toEqual([shown]);
  });

  it("falls back to copying a selection, and gives the focus back", async () => {
    const media = await loadWeb();
    vi.stubGlobal("navigator", {});
    const button = document.body.appendChild(document.createElement("button"));
    button.focus();
    let selected = "";
    document.execCommand = vi.fn(() => {
      selected = (document.activeElement as HTMLTextAreaElement).value;
      return true;
    });
    expect(await media.copyText("the offer", "Offer")).toBe(true);
    expect(selected).toBe("the offer");
    expect(document.activeElement).toBe(button);
    expect(document.querySelector("textarea")).toBeNull();
    expect(await toasts()).toEqual(["success: Offer copied"]);
    button.remove();
  });
});
