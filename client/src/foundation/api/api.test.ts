import { onlineManager, QueryObserver } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { z } from "zod";
import { createSessionStore } from "../session/sessionStore";
import { webStorage } from "../session/storage";
import { serviceConfigFrom } from "./config";
import { ApiError, errorText } from "./errors";
import { createQueryClient, retryDelay } from "./queryClient";
import { buildUrl, createApiClient } from "./request";

type Sent = { url: string; init: RequestInit };

function harness(respond: (sent: Sent) => Response | Promise<Response>, base = "https://club.example.com/") {
  localStorage.clear();
  const session = createSessionStore(webStorage(), null);
  session.signIn("tok-1", "ana@example.com");
  const touch = vi.fn();
  const sent: Sent[] = [];
  const { apiRequest, api } = createApiClient({
    config: serviceConfigFrom({ VITE_API_BASE: base }, "0.5.1"),
    fetch: async (url, init) => {
      sent.push({ url, init });
      return respond({ url, init });
    },
    session,
    lastSync: { touch },
    platform: "desktop",
  });
  const headers = (i = 0) => new Headers(sent[i].init.headers);
  return { apiRequest, api, session, touch, sent, headers };
}

/** The rejection of a call that must fail. */
const failure = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error("expected the call to fail");
    },
    (e) => e as ApiError,
  );

const json = (body: unknown, status = 200, statusText = "OK") =>
  new Response(JSON.stringify(body), { status, statusText, headers: { "Content-Type": "application/json" } });

describe("ServiceConfig", () => {
  it("points at the local development service by default", () => {
    expect(serviceConfigFrom({}, "0.5.1")).toEqual({
      apiBase: "http://127.0.0.1:4010/",
      reverbKey: "quillmeredevkey00001",
      reverbHost: "127.0.0.1",
      reverbPort: 4010,
      reverbScheme: "http",
      appVersion: "0.5.1",
      termsUrl: "http://127.0.0.1:4010/terms-and-conditions",
      privacyUrl: "http://127.0.0.1:4010/privacy-policy",
    });
  });

  it("takes the build settings and always ends the base with a slash", () => {
    const c = serviceConfigFrom({
      VITE_API_BASE: "https://club.example.com",
      VITE_REVERB_PORT: "443",
      VITE_REVERB_SCHEME: "https",
      VITE_REVERB_HOST: "ws.example.com",
    });
    expect([c.apiBase, c.reverbPort, c.reverbScheme, c.reverbHost]).toEqual([
      "https://club.example.com/",
      443,
      "https",
      "ws.example.com",
    ]);
    expect(c.termsUrl).toBe("https://club.example.com/terms-and-conditions");
    expect(serviceConfigFrom({ VITE_REVERB_PORT: "eighty" }).reverbPort).toBe(4010);
  });
});

describe("building the URL", () => {
  it.each([
    ["https://club.example.com/", "api/users", "https://club.example.com/api/users"],
    ["https://club.example.com/", "/api/users", "https://club.example.com/api/users"],
    ["https://club.example.com/v2/", "/api/users", "https://club.example.com/v2/api/users"],
    ["https://club.example.com/v2/", "api/users", "https://club.example.com/v2/api/users"],
  ])("%s + %s", (base, path, url) => {
    expect(buildUrl(base, path).href).toBe(url);
  });

  it("sends only the values that mean something, booleans as 1 and 0, names once", () => {
    const url = buildUrl("https://club.example.com/", "api/posts", {
      page: 2,
      search: "",
      category: null,
      topic: undefined,
      saved: true,
      mine: false,
      q: "a&b c",
    });
    expect(url.search).toBe("?page=2&saved=1&mine=0&q=a%26b+c");
  });
});

describe("headers and body", () => {
  it("replaces the caller's Accept and adds platform, version and token; a GET has no content type", async () => {
    const h = harness(() => json({ data: 1 }));
    await h.api.get("api/users", { headers: { Accept: "text/html", "X-Socket-ID": "1.2" } });
    const headers = h.headers();
    expect(Object.fromEntries(headers)).toEqual({
      accept: "application/json",
      "app-platform": "desktop",
      "app-version": "0.5.1",
      authorization: "Bearer tok-1",
      "x-socket-id": "1.2",
    });
    expect(h.sent[0].init.method).toBe("GET");
    expect(h.sent[0].init.body).toBeUndefined();
  });

  it("sends a null body as JSON null with a content type; a bare post sends neither", async () => {
    const h = harness(() => json({ success: true }));
    await h.api.post("api/a", null);
    await h.api.post("api/b");
    expect(h.sent[0].init.body).toBe("null");
    expect(h.headers(0).get("Content-Type")).toBe("application/json");
    expect(h.sent[1].init.body).toBeUndefined();
    expect(h.headers(1).has("Content-Type")).toBe(false);
  });

  it("sends no token with auth false or when signed out", async () => {
    const h = harness(() => json({}));
    await h.api.post("api/auth/code", { email: "a@b.c" }, { auth: false });
    h.session.clear();
    await h.api.get("api/faqs");
    expect(h.headers(0).has("Authorization")).toBe(false);
    expect(h.headers(1).has("Authorization")).toBe(false);
    expect(h.sent[0].init.body).toBe('{"email":"a@b.c"}');
  });
});

describe("reading the answer", () => {
  const cases: {
    name: string;
    respond: () => Response | Promise<Response>;
    auth?: boolean;
    status: number;
    message: string;
    signedOut?: boolean;
  }[] = [
    {
      name: "a failed connection",
      respond: () => Promise.reject(new TypeError("Failed to fetch")),
      status: 0,
      message: "Network error. Check your connection.",
    },
    {
      name: "401 on an authenticated request",
      respond: () => json({ message: "Unauthenticated." }, 401),
      status: 401,
      message: "Your session has expired. Please sign in again.",
      signedOut: true,
    },
    {
      name: "401 on a sign-in call",
      respond: () => json({ message: "That code has expired." }, 401),
      auth: false,
      status: 401,
      message: "That code has expired.",
    },
    {
      name: "404 with the service's message",
      respond: () => json({ success: false, message: "Group not found." }, 404),
      status: 404,
      message: "Group not found.",
    },
    {
      name: "500 with an HTML body",
      respond: () => new Response("<html>oops</html>", { status: 500, statusText: "Internal Server Error" }),
      status: 500,
      message: "500 Internal Server Error",
    },
    {
      name: "503 without a status text",
      respond: () => new Response("", { status: 503 }),
      status: 503,
      message: "503",
    },
    {
      name: "200 whose success is false with an empty message",
      respond: () => json({ success: false, message: "" }),
      status: 200,
      message: "Request failed",
    },
  ];

  it.each(cases)("$name", async ({ respond, auth, status, message, signedOut = false }) => {
    const h = harness(respond);
    const error = await failure(h.apiRequest("api/users", { auth }));
    expect(error).toBeInstanceOf(ApiError);
    expect(error.name).toBe("ApiError");
    expect([error.status, error.message]).toEqual([status, message]);
    expect(error.isNetwork).toBe(status === 0);
    expect(error.isUnauthorized).toBe(status === 401);
    expect(h.session.token() === null).toBe(signedOut);
    expect(h.touch).not.toHaveBeenCalled();
  });

  it("gives the first validation message of a 422", async () => {
    const h = harness(() =>
      json(
        {
          message: "The given data was invalid.",
          errors: { name: ["The name is required.", "The name is too short."], bio: ["Too long."] },
        },
        422,
      ),
    );
    const error = await failure(h.api.patch("api/users", { name: "" }));
    expect(error.firstError).toBe("The name is required.");
    expect(errorText(error, "Could not save.")).toBe("The name is required.");
    expect(error.errors).toEqual({
      name: ["The name is required.", "The name is too short."],
      bio: ["Too long."],
    });
  });

  it("completes a 204 with no payload and touches the last-sync marker", async () => {
    const h = harness(() => new Response(null, { status: 204 }));
    await expect(h.api.delete("api/posts/3")).resolves.toBeUndefined();
    expect(h.touch).toHaveBeenCalledOnce();
  });

  it("unwraps data, or gives the whole body when raw; a body that is not JSON counts as empty", async () => {
    const bodies = [
      json({ data: { id: 1 }, success: true }),
      json({ current_page: 1 }),
      new Response("hello"),
    ];
    const h = harness(() => bodies.shift() as Response);
    await expect(h.api.get("a")).resolves.toEqual({ id: 1 });
    await expect(h.api.get("b", { raw: true })).resolves.toEqual({ current_page: 1 });
    await expect(h.api.get("c", { raw: true })).resolves.toBeNull();
  });

  it("validates the payload, and a mismatch never reaches the caller half-read", async () => {
    const schema = z.object({ id: z.coerce.number(), name: z.string() });
    const bodies = [json({ data: { id: "7", name: "Ana", extra: 1 } }), json({ data: { id: 7 } })];
    const h = harness(() => bodies.shift() as Response);
    await expect(h.api.get("a", { schema })).resolves.toEqual({ id: 7, name: "Ana" });
    const error = await failure(h.api.get("b", { schema }));
    expect([error.status, error.message, error.body]).toEqual([
      200,
      "Unexpected response from server.",
      { data: { id: 7 } },
    ]);
  });

  it("does not touch the marker for calls without auth", async () => {
    const h = harness(() => json({ data: {} }));
    await h.api.post("api/auth/verify", {}, { auth: false });
    expect(h.touch).not.toHaveBeenCalled();
  });

  it("passes the caller's cancellation on as it is", async () => {
    const controller = new AbortController();
    const h = harness(
      ({ init }) =>
        new Promise((_, reject) =>
          init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
        ),
    );
    const pending = h.api.get("api/users", { signal: controller.signal });
    controller.abort();
    const error = await failure(pending);
    expect(error).not.toBeInstanceOf(ApiError);
    expect(error.name).toBe("AbortError");
  });

  it("keeps a newer sign-in when an older token is refused", async () => {
    let answer: (r: Response) => void = () => {};
    const h = harness(() => new Promise((resolve) => (answer = resolve)));
    const pending = failure(h.api.get("api/users"));
    await Promise.resolve();
    h.session.signIn("tok-2", "ben@example.com");
    answer(json({}, 401));
    expect((await pending).status).toBe(401);
    expect(h.session.token()).toBe("tok-2");
  });
});

describe("errorText", () => {
  it.each([
    [new ApiError(500, "500 Internal Server Error"), undefined, "500 Internal Server Error"],
    [new ApiError(422, "Invalid", null, { email: "Taken." }), undefined, "Taken."],
    [new Error("Microphone blocked"), undefined, "Microphone blocked"],
    [new Error(""), "Could not mark as read.", "Could not mark as read."],
    ["plain text", undefined, "Something went wrong."],
    [null, "Could not hide the post.", "Could not hide the post."],
  ])("%o", (error, fallback, text) => {
    expect(errorText(error, fallback)).toBe(text);
  });
});

describe("query cache defaults", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [404, 1],
    [422, 1],
    [503, 3],
    [0, 3],
  ])("a query failing with %d is tried %d time(s)", async (status, attempts) => {
    const client = createQueryClient();
    const queryFn = vi.fn(async () => {
      throw new ApiError(status, "x");
    });
    const observer = new QueryObserver(client, { queryKey: ["probe"], queryFn });
    const stop = observer.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(999);
    expect(queryFn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(queryFn).toHaveBeenCalledTimes(attempts);
    expect(observer.getCurrentResult().status).toBe("error");
    stop();
    client.clear();
  });

  it("pauses a query while offline and runs it when the network returns", async () => {
    const client = createQueryClient();
    // Mounting (done by the provider in the app) makes the cache follow the network state.
    client.mount();
    const queryFn = vi.fn(async () => 1);
    onlineManager.setOnline(false);
    try {
      const observer = new QueryObserver(client, { queryKey: ["offline"], queryFn });
      const stop = observer.subscribe(() => {});
      await vi.advanceTimersByTimeAsync(5000);
      expect(queryFn).not.toHaveBeenCalled();
      expect(observer.getCurrentResult().fetchStatus).toBe("paused");
      onlineManager.setOnline(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(observer.getCurrentResult().data).toBe(1);
      stop();
    } finally {
      onlineManager.setOnline(true);
      client.unmount();
      client.clear();
    }
  });

  it("waits 1 s, then 2 s, doubling up to 30 s", () => {
    expect([0, 1, 2, 5, 10].map(retryDelay)).toEqual([1000, 2000, 4000, 30_000, 30_000]);
  });

  it("keeps data fresh for 30 s and unused results for a day; mutations are not retried", () => {
    const defaults = createQueryClient().getDefaultOptions();
    expect(defaults.queries?.staleTime).toBe(30_000);
    expect(defaults.queries?.gcTime).toBe(86_400_000);
    expect(defaults.queries?.refetchIntervalInBackground).toBe(false);
    expect(defaults.mutations?.retry).toBe(false);
  });
});
