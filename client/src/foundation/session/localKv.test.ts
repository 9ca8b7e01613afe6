import { IDBFactory } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createLocalKv } from "./localKv";

afterEach(() => vi.unstubAllGlobals());

describe("LocalKv", () => {
  it("keeps records and binary files across get, set and del", async () => {
    vi.stubGlobal("indexedDB", new IDBFactory());
    const kv = createLocalKv();
    // jsdom's own Blob cannot be structured-cloned; Node's stands in for the browser's.
    const { Blob: NodeBlob } = (await import("node:buffer" as string)) as { Blob: typeof Blob };
    const photo = new NodeBlob([new Uint8Array([1, 2, 3])], { type: "image/jpeg" });
    await kv.set("post-photos:ana@example.com", [{ file: photo, path: null }]);
    const back = await kv.get<{ file: Blob; path: null }[]>("post-photos:ana@example.com");
    expect(back?.[0].file.size).toBe(3);
    expect(back?.[0].file.type).toBe("image/jpeg");
    await kv.del("post-photos:ana@example.com");
    await expect(kv.get("post-photos:ana@example.com")).resolves.toBeUndefined();
  });

  it("opens the `quillmere` database at version 1 with the `kv` store", async () => {
    const factory = new IDBFactory();
    vi.stubGlobal("indexedDB", factory);
    await createLocalKv().set("k", 1);
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = factory.open("quillmere");
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    expect(db.version).toBe(1);
    expect([...db.objectStoreNames]).toEqual(["kv"]);
    db.close();
  });

  it("completes with nothing when the database cannot be opened, and does not retry", async () => {
    const open = vi.fn(() => {
      const req = {} as IDBOpenDBRequest & { error: DOMException };
      setTimeout(() => {
        Object.assign(req, { error: new DOMException("blocked", "UnknownError") });
        req.onerror?.(new Event("error"));
      });
      return req;
    });
    vi.stubGlobal("indexedDB", { open });
    const kv = createLocalKv();
    await expect(kv.get("outbox:a")).resolves.toBeUndefined();
    await expect(kv.set("outbox:a", [1])).resolves.toBeUndefined();
    await expect(kv.del("outbox:a")).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledOnce();
  });

  it("completes with nothing where IndexedDB is missing", async () => {
    vi.stubGlobal("indexedDB", undefined);
    await expect(createLocalKv().get("x")).resolves.toBeUndefined();
  });
});
