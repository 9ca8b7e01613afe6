import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { serviceConfigFrom } from "../../foundation/api/config";
import { ApiError } from "../../foundation/api/errors";
import { createApiClient } from "../../foundation/api/request";
import { createUploader, type UploaderDeps, UploadGrant, uploadExtension, uploadHeaders } from "./upload";

const failure = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error("expected the upload to fail");
    },
    (e: unknown) => e,
  );

describe("uploadExtension", () => {
  const cases: [name: string | undefined, type: string, extension: string][] = [
    ["Holiday.JPEG", "image/jpeg", "jpeg"],
    ["clip.MOV", "", "mov"],
    ["archive.tar.gz", "application/gzip", "gz"],
    ["scan.png", "image/jpeg", "png"],
    [undefined, "image/png", "png"],
    ["picture", "image/webp", "webp"],
    ["picture", "image/jpeg", "jpg"],
    ["voice", "audio/mp4", "m4a"],
    ["voice", "audio/mp4;codecs=mp4a.40.2", "m4a"],
    ["voice", "audio/x-m4a", "m4a"],
    ["clip", "video/quicktime", "mov"],
    ["clip", "video/mp4", "mp4"],
    ["clip", "video/webm;codecs=vp9", "webm"],
    ["clip", "video/", "jpg"],
    ["sheet", "application/pdf", "jpg"],
    ["noise", "", "jpg"],
    // A name ending in a full stop says nothing: the type decides.
    ["odd.", "image/png", "png"],
  ];
  it.each(cases)("%s (%s) → %s", (name, type, extension) => {
    expect(uploadExtension({ name, type })).toBe(extension);
  });
});

describe("uploadHeaders", () => {
  const jpeg = new Blob(["x"], { type: "image/jpeg" });
  const cases: [
    label: string,
    headers: Record<string, string>,
    body: Blob,
    expected: Record<string, string>,
  ][] = [
    ["adds the body's type", {}, jpeg, { "Content-Type": "image/jpeg" }],
    [
      "keeps the grant's headers",
      { "x-amz-acl": "private" },
      jpeg,
      { "x-amz-acl": "private", "Content-Type": "image/jpeg" },
    ],
    [
      "lets the grant's type win in any case",
      { "content-TYPE": "application/octet-stream" },
      jpeg,
      { "content-TYPE": "application/octet-stream" },
    ],
    ["adds no type for an untyped body", {}, new Blob(["x"]), {}],
  ];
  it.each(cases)("%s", (_, headers, body, expected) => {
    expect(uploadHeaders({ headers }, body)).toEqual(expected);
  });
});

describe("reading the grant", () => {
  const grantFrom = (data: unknown) => {
    const { api } = createApiClient({
      config: serviceConfigFrom({ VITE_API_BASE: "https://club.example.com/" }, "0.5.1"),
      fetch: async () => new Response(JSON.stringify({ success: true, data }), { status: 200 }),
      session: { token: () => "tok", clear: () => {} },
      lastSync: { touch: () => {} },
      platform: "web",
    });
    return api.post("api/generate-presigned-url", { file_name: "a.jpg" }, { schema: UploadGrant });
  };
  const good = { file_path: "uploads/a.jpg", presigned_url: "https://s3.example.com/a?sig=1" };

  it("defaults missing or null headers to none", async () => {
    expect(await grantFrom(good)).toEqual({ ...good, headers: {} });
    expect(await grantFrom({ ...good, headers: null })).toEqual({ ...good, headers: {} });
  });

  it.each([
    ["no path", { presigned_url: good.presigned_url }],
    ["an empty path", { ...good, file_path: "" }],
    ["a numeric path", { ...good, file_path: 5 }],
    ["a script address", { ...good, presigned_url: "javascript:alert(1)" }],
    ["a relative address", { ...good, presigned_url: "/storage/a" }],
    ["a header value over two lines", { ...good, headers: { "x-a": "1\r\nHost: evil" } }],
    ["a header name with a space", { ...good, headers: { "x a": "1" } }],
    ["a numeric header value", { ...good, headers: { "x-a": 1 } }],
    ["a list of headers", { ...good, headers: ["Content-Type"] }],
    ["no grant at all", null],
  ])("refuses %s", async (_, data) => {
    const error = await failure(grantFrom(data));
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).message).toBe("Unexpected response from server.");
  });
});

// The browser path runs a real XMLHttpRequest (jsdom's) against a real local server.
describe("upload with progress in a browser", () => {
  let server: Server;
  let base = "";
  let status = 200;
  const received: { headers: IncomingHttpHeaders; bytes: number }[] = [];

  beforeAll(async () => {
    server = createServer((req, res) => {
      res.setHeader("Access-Control-Allow-Origin", "*");
      res.setHeader("Access-Control-Allow-Methods", "PUT");
      res.setHeader("Access-Control-Allow-Headers", "*");
      if (req.method === "OPTIONS") return void res.end();
      let bytes = 0;
      req.on("data", (chunk: Buffer) => {
        bytes += chunk.length;
      });
      req.on("end", () => {
        received.push({ headers: req.headers, bytes });
        if (req.url?.startsWith("/hang")) return;
        res.statusCode = status;
        res.end();
      });
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  });
  afterAll(() => {
    server.closeAllConnections();
    server.close();
  });

  const uploader = (url: string, extra: Partial<UploaderDeps> = {}) => {
    const names: string[] = [];
    const upload = createUploader({
      requestGrant: async (fileName) => {
        names.push(fileName);
        return { file_path: `uploads/${fileName}`, presigned_url: url, headers: { "x-amz-acl": "private" } };
      },
      fetch: () => Promise.reject(new Error("fetch must not be used here")),
      createRequest: () => new XMLHttpRequest(),
      desktop: false,
      downscale: async (file) => file,
      randomId: () => "5f0c2b9e-0000-4000-8000-000000000001",
      ...extra,
    });
    return { upload, names };
  };
  const picture = () => new File([new Uint8Array(200_000)], "Beach.JPG", { type: "image/jpeg" });

  it("PUTs the body with the grant's headers and its own type, and answers the stored path", async () => {
    status = 200;
    received.length = 0;
    const { upload, names } = uploader(`${base}/ok`);
    const path = await upload(picture(), { onProgress: () => {} });
    expect(names).toEqual(["5f0c2b9e-0000-4000-8000-000000000001.jpg"]);
    expect(path).toBe("uploads/5f0c2b9e-0000-4000-8000-000000000001.jpg");
    expect(received[0].bytes).toBe(200_000);
    expect(received[0].headers["content-type"]).toBe("image/jpeg");
    expect(received[0].headers["x-amz-acl"]).toBe("private");
  });

  it.each([403, 500, 301])("fails a %i answer with the status", async (answer) => {
    status = answer;
    const error = await failure(uploader(`${base}/no`).upload(picture(), { onProgress: () => {} }));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: answer, message: `Upload failed (${answer}).` });
  });

  it("fails a refused connection as a network failure", async () => {
    const closed = createServer();
    await new Promise<void>((done) => closed.listen(0, "127.0.0.1", done));
    const port = (closed.address() as { port: number }).port;
    await new Promise((done) => closed.close(done));
    const error = await failure(
      uploader(`http://127.0.0.1:${port}/x`).upload(picture(), { onProgress: () => {} }),
    );
    expect(error).toMatchObject({ status: 0, message: "Upload failed. Check your connection." });
  });

  it("aborts the transfer when cancelled and fails as cancelled", async () => {
    const controller = new AbortController();
    const { upload } = uploader(`${base}/hang`);
    const done = failure(upload(picture(), { onProgress: () => {}, signal: controller.signal }));
    await vi.waitFor(() => expect(received.some((r) => r.bytes === 200_000)).toBe(true));
    controller.abort();
    const error = await done;
    expect(error).not.toBeInstanceOf(ApiError);
    expect((error as DOMException).name).toBe("AbortError");
  });

  it("reports loaded ÷ total only while the total is known and above 0", async () => {
    // jsdom reports no sizes for upload progress, so the events are played here.
    class Scripted extends EventTarget {
      status = 204;
      upload = { onprogress: null as ((e: ProgressEvent) => void) | null };
      onload: (() => void) | null = null;
      open() {}
      setRequestHeader() {}
      abort() {}
      send() {
        const events: [number, number, boolean][] = [
          [10, 0, false],
          [10, 0, true],
          [25, 100, true],
          [100, 100, true],
          [5, 9, false],
        ];
        for (const [loaded, total, lengthComputable] of events) {
          this.upload.onprogress?.({ loaded, total, lengthComputable } as ProgressEvent);
        }
        this.onload?.();
      }
    }
    const seen: number[] = [];
    const { upload } = uploader(`${base}/ok`, {
      createRequest: () => new Scripted() as unknown as XMLHttpRequest,
    });
    await upload(picture(), { onProgress: (f) => seen.push(f) });
    expect(seen).toEqual([0.25, 1]);
  });
});

describe("upload without progress, or in the desktop program", () => {
  type Sent = { url: string; init: RequestInit };
  const setup = (answer: (sent: Sent) => Promise<Response>, desktop: boolean) => {
    const sent: Sent[] = [];
    const downscale = vi.fn(async (file: Blob) => new File([file], "small", { type: "image/jpeg" }));
    const createRequest = vi.fn(() => new XMLHttpRequest());
    const upload = createUploader({
      requestGrant: async (fileName, signal) => {
        signal?.throwIfAborted();
        return { file_path: `uploads/${fileName}`, presigned_url: "https://s3.example.com/put", headers: {} };
      },
      fetch: (url, init) => {
        sent.push({ url, init });
        return answer({ url, init });
      },
      createRequest,
      desktop,
      downscale,
      randomId: () => "id",
    });
    return { upload, sent, downscale, createRequest };
  };
  const png = new File([new Uint8Array(10)], "Shot.PNG", { type: "image/png" });

  it("sends the down-scaled body through hostFetch in the desktop program, reporting no progress", async () => {
    const progress = vi.fn();
    const t = setup(async () => new Response(null, { status: 200 }), true);
    expect(await t.upload(png, { onProgress: progress })).toBe("uploads/id.png");
    expect(t.createRequest).not.toHaveBeenCalled();
    expect(progress).not.toHaveBeenCalled();
    expect(t.sent[0].init.method).toBe("PUT");
    expect(t.sent[0].init.body).toBeInstanceOf(File);
    expect((t.sent[0].init.body as File).name).toBe("small");
    expect(t.sent[0].init.headers).toEqual({ "Content-Type": "image/jpeg" });
  });

  it("sends the picked file itself when resizing is off", async () => {
    const t = setup(async () => new Response(null, { status: 201 }), false);
    await t.upload(png, { resize: false });
    expect(t.downscale).not.toHaveBeenCalled();
    expect(t.sent[0].init.body).toBe(png);
    expect(t.sent[0].init.headers).toEqual({ "Content-Type": "image/png" });
  });

  it.each([false, true])("fails a non-2xx answer with its status (desktop %s)", async (desktop) => {
    const t = setup(async () => new Response("denied", { status: 403 }), desktop);
    expect(await failure(t.upload(png))).toMatchObject({ status: 403, message: "Upload failed (403)." });
  });

  it("fails a refused connection as a network failure", async () => {
    const t = setup(() => Promise.reject(new TypeError("Failed to fetch")), true);
    const error = await failure(t.upload(png));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 0, message: "Upload failed. Check your connection." });
  });

  it("passes a cancellation through as such, before or during the transfer", async () => {
    const before = new AbortController();
    before.abort();
    const t = setup(async () => new Response(null), true);
    expect(await failure(t.upload(png, { signal: before.signal }))).not.toBeInstanceOf(ApiError);
    expect(t.sent).toHaveLength(0);

    const during = new AbortController();
    const u = setup(
      ({ init }) =>
        new Promise((_, reject) =>
          init.signal?.addEventListener("abort", () => reject(new DOMException("stopped", "AbortError"))),
        ),
      true,
    );
    const pending = failure(u.upload(png, { signal: during.signal }));
    await vi.waitFor(() => expect(u.sent).toHaveLength(1));
    during.abort();
    const error = await pending;
    expect(error).not.toBeInstanceOf(ApiError);
    expect((error as DOMException).name).toBe("AbortError");
  });
});
