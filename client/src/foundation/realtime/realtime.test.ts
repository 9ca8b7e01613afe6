import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { createListeners } from "../session/listeners";
import { createGroupChannels, wantedIds } from "./channels";
import { createRealtime, type SocketClient, type StateChange } from "./connection";
import { createGroupEvents, type GroupEvent, type GroupEventName } from "./events";
import { computeStatus } from "./status";

function fakeClient(log: string[], name: string) {
  let stateListener: ((c: StateChange) => void) | null = null;
  const connection = {
    state: "initialized",
    socket_id: null as string | null,
    bind: (_: string, cb: (c: StateChange) => void) => {
      stateListener = cb;
    },
  };
  const client = {
    connection,
    connect: () => log.push(`${name} connect`),
    disconnect: () => log.push(`${name} disconnect`),
    subscribe: (channel: string) => {
      log.push(`${name} +${channel}`);
      return { bind: () => {} } as never;
    },
    unsubscribe: (channel: string) => log.push(`${name} -${channel}`),
    go(state: string, socketId: string | null = null) {
      const previous = connection.state;
      connection.state = state;
      connection.socket_id = socketId ?? connection.socket_id;
      stateListener?.({ previous, current: state } as StateChange);
    },
  };
  return client;
}

function setup() {
  const log: string[] = [];
  const session = createListeners();
  let token: string | null = "t1";
  const clients: ReturnType<typeof fakeClient>[] = [];
  const queries = { invalidateQueries: vi.fn(async () => {}) };
  const realtime = createRealtime({
    config: { apiBase: "http://svc/" } as never,
    session: { token: () => token, subscribe: session.subscribe },
    fetch: vi.fn(),
    queries,
    createClient: () => {
      const c = fakeClient(log, `c${clients.length + 1}`);
      clients.push(c);
      return c as unknown as SocketClient;
    },
  });
  return {
    log,
    clients,
    queries,
    realtime,
    setToken(t: string | null) {
      token = t;
      session.notify();
    },
  };
}

describe("realtime connection", () => {
  it("one connection per token, closed at sign-out", () => {
    const s = setup();
    const first = s.realtime.realtimeConnection();
    expect(s.realtime.realtimeConnection()).toBe(first);
    s.setToken("t2");
    expect(s.log).toContain("c1 disconnect");
    const second = s.realtime.realtimeConnection();
    expect(second).not.toBe(first);
    expect(second?.token).toBe("t2");
    s.setToken(null);
    expect(s.log.at(-1)).toBe("c2 disconnect");
    expect(s.realtime.realtimeConnection()).toBeNull();
  });

  it("invalidates every query when connected after an outage, and knows the socket id", () => {
    const s = setup();
    const conn = s.realtime.realtimeConnection();
    expect(s.realtime.socketIdHeader()).toBeNull();
    const c = s.clients[0];
    c.go("connecting");
    c.go("connected", "1.2");
    expect(s.queries.invalidateQueries).toHaveBeenCalledTimes(1);
    expect(s.realtime.socketIdHeader()).toEqual({ "X-Socket-ID": "1.2" });
    c.go("connected");
    expect(s.queries.invalidateQueries).toHaveBeenCalledTimes(1);
    c.go("connecting");
    c.go("connected", "1.3");
    expect(s.queries.invalidateQueries).toHaveBeenCalledTimes(2);
    expect(conn?.socketId()).toBe("1.3");
  });

  it("shows unavailable 10 s after connecting started, even while attempts restart", () => {
    vi.useFakeTimers();
    try {
      const s = setup();
      const conn = s.realtime.realtimeConnection();
      const c = s.clients[0];
      c.go("connecting");
      vi.advanceTimersByTime(9_999);
      expect(conn?.state()).toBe("connecting");
      vi.advanceTimersByTime(1);
      expect(conn?.state()).toBe("unavailable");
      c.go("connected", "9.9");
      expect(conn?.state()).toBe("connected");
    } finally {
      vi.useRealTimers();
    }
  });

  it("authorizes channels through the given fetch with the bearer token", async () => {
    const fetch = vi.fn(async () => new Response('{"auth":"k:sig"}', { status: 200 }));
    const realtime = createRealtime({
      config: { apiBase: "http://svc/api-root/" } as never,
      session: { token: () => "tok", subscribe: () => () => {} },
      fetch,
      queries: { invalidateQueries: vi.fn() },
      createClient: () => fakeClient([], "c") as unknown as SocketClient,
    });
    await expect(realtime.authorizeChannel("1.2", "private-x")).resolves.toEqual({ auth: "k:sig" });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://svc/api-root/broadcasting/auth");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer tok");
    expect(JSON.parse(String(init.body))).toEqual({ socket_id: "1.2", channel_name: "private-x" });
    fetch.mockResolvedValueOnce(new Response("", { status: 403 }));
    await expect(realtime.authorizeChannel("1.2", "private-x")).rejects.toThrow("Channel auth failed (403)");
  });
});

describe("joinGroupChannels", () => {
  it("compares sorted ids: a change of order joins and leaves nothing", () => {
    const s = setup();
    const conn = s.realtime.realtimeConnection();
    const channels = createGroupChannels(() => {});
    channels.joinGroupChannels(conn, [3, 1, 2, 2]);
    const joined = s.log.filter((l) => l.includes("+"));
    expect(joined).toEqual(["c1 +App.Models.Group.1", "c1 +App.Models.Group.2", "c1 +App.Models.Group.3"]);
    const before = s.log.length;
    channels.joinGroupChannels(conn, [2, 3, 1]);
    expect(s.log.length).toBe(before);
    channels.joinGroupChannels(conn, [2, 4]);
    expect(s.log.slice(before)).toEqual([
      "c1 -App.Models.Group.1",
      "c1 -App.Models.Group.3",
      "c1 +App.Models.Group.4",
    ]);
  });

  it("leaves on the replaced connection before joining on the new one; nothing without one", () => {
    const s = setup();
    const channels = createGroupChannels(() => {});
    channels.joinGroupChannels(s.realtime.realtimeConnection(), [1, 2]);
    s.setToken("t2");
    const mark = s.log.length;
    channels.joinGroupChannels(s.realtime.realtimeConnection(), [5]);
    expect(s.log.slice(mark).filter((l) => /[+-]App/.test(l))).toEqual([
      "c1 -App.Models.Group.1",
      "c1 -App.Models.Group.2",
      "c2 +App.Models.Group.5",
    ]);
    s.setToken(null);
    channels.joinGroupChannels(s.realtime.realtimeConnection(), [5, 6]);
    expect(s.log.at(-1)).toBe("c2 -App.Models.Group.5");
    expect(channels.joined()).toEqual([]);
  });

  it("wantedIds drops repeats and sorts numerically", () => {
    expect(wantedIds([10, 9, 10, 100])).toEqual([9, 10, 100]);
  });
});

describe("group events", () => {
  it("delivers valid payloads, ignores invalid ones, and survives a failing handler", () => {
    const events = createGroupEvents();
    const seen: unknown[] = [];
    events.onGroupEvent(() => {
      throw new Error("boom");
    });
    events.onGroupEvent((e) => seen.push([e.name, e.groupId]));
    events.deliver("message-created", 4, { message: { id: 1 } });
    events.deliver("message-created", 4, { id: 2 });
    events.deliver("message-created", 4, { message: { id: "x" } });
    events.deliver("message-deleted", 4, "nonsense");
    events.deliver("typing", 4, { user: { id: 1, name: "A" } });
    expect(seen).toEqual([
      ["message-created", 4],
      ["message-created", 4],
      ["typing", 4],
    ]);
  });
});

describe("ids in event payloads", () => {
  // Each place an event carries an id, as a payload builder.
  const places: [string, GroupEventName, (id: unknown) => unknown, (p: GroupEvent["payload"]) => unknown][] =
    [
      ["message id", "message-created", (id) => ({ id, chat_group_id: 7 }), (p) => p.id],
      [
        "wrapped message id",
        "message-updated",
        (id) => ({ message: { id } }),
        (p) => (p.message as { id: unknown }).id,
      ],
      ["group id", "message-deleted", (id) => ({ id: 1, chat_group_id: id }), (p) => p.chat_group_id],
      ["reactions id", "message-reactions", (id) => ({ id, reactions: [] }), (p) => p.id],
      ["typing member id", "typing", (id) => ({ user: { id } }), (p) => (p.user as { id: unknown }).id],
    ];

  function readId(name: GroupEventName, payload: unknown, pick: (p: GroupEvent["payload"]) => unknown) {
    const events = createGroupEvents();
    const seen: unknown[] = [];
    events.onGroupEvent((e) => seen.push(pick(e.payload)));
    events.deliver(name, 7, payload);
    return seen.length === 0 ? "dropped" : seen[0];
  }

  const forms: [unknown, unknown][] = [
    [42, 42],
    ["42", 42],
    [" 42 ", 42],
    ["1", 1],
    [Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
    [String(Number.MAX_SAFE_INTEGER), Number.MAX_SAFE_INTEGER],
    ["", "dropped"],
    ["  ", "dropped"],
    ["abc", "dropped"],
    ["42abc", "dropped"],
    ["4.5", "dropped"],
    [4.5, "dropped"],
    ["-3", "dropped"],
    [-3, "dropped"],
    [0, "dropped"],
    ["9007199254740992", "dropped"],
    [2 ** 53, "dropped"],
    ["1e400", "dropped"],
    [Number.NaN, "dropped"],
    [Number.POSITIVE_INFINITY, "dropped"],
    ["Infinity", "dropped"],
    [true, "dropped"],
    [[42], "dropped"],
    [{ id: 42 }, "dropped"],
  ];

  describe.each(places)("%s", (_, name, build, pick) => {
    it.each(forms)("%j → %j", (id, read) => {
      expect(readId(name, build(id), pick)).toEqual(read);
    });
  });

  // Only the group id may be left out; the channel names the group anyway.
  it.each(places)("%s: null or absent", (what, name, build, pick) => {
    const missing = what === "group id" ? undefined : "dropped";
    expect(readId(name, build(undefined), pick)).toBe(missing);
    expect(readId(name, build(null), pick)).toBe(missing === undefined ? null : "dropped");
  });

  it("reads any safe positive whole number, given as a number or as its decimal text, as that number", () => {
    const safeId = fc.integer({ min: 1, max: Number.MAX_SAFE_INTEGER });
    fc.assert(
      fc.property(fc.constantFrom(...places), safeId, fc.boolean(), ([, name, build, pick], n, asText) => {
        expect(readId(name, build(asText ? String(n) : n), pick)).toBe(n);
      }),
    );
  });

  it("delivers an id only as a safe positive whole number, whatever the sender put there", () => {
    const anyId = fc.oneof(
      fc.double(),
      fc.integer(),
      fc.string(),
      fc.double().map(String),
      fc.bigInt().map(String),
      fc.anything(),
    );
    fc.assert(
      fc.property(fc.constantFrom(...places), anyId, ([what, name, build, pick], id) => {
        const read = readId(name, build(id), pick);
        if (read === "dropped") return;
        if (id == null && what === "group id") return;
        expect(Number.isSafeInteger(read)).toBe(true);
        expect(read as number).toBeGreaterThan(0);
        expect(Number(id)).toBe(read);
      }),
    );
  });
});

describe("computeStatus", () => {
  it.each([
    [false, false, "failed", { state: "connected", cause: null }],
    [true, false, "connected", { state: "offline", cause: "network" }],
    [true, true, "connected", { state: "connected", cause: null }],
    [true, true, "initialized", { state: "connecting", cause: null }],
    [true, true, "connecting", { state: "connecting", cause: null }],
    [true, true, "unavailable", { state: "offline", cause: "socket" }],
    [true, true, "disconnected", { state: "offline", cause: "socket" }],
  ])("signed in %s, online %s, socket %s", (signedIn, online, socket, expected) => {
    expect(computeStatus(signedIn, online, socket)).toEqual(expected);
  });
});
