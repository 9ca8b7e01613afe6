// fetch through the desktop host. The web view cannot hand a Blob, File or stream body to
// the host as one request, so such bodies travel as numbered pieces the host feeds to the
// transfer in order as it sends; each piece is acknowledged once sent, and only a few are
// in flight at once, which keeps memory flat.
import { invoke } from "./channel";
import { hostPaths } from "./protocol";

/** Size of one body piece sent to the host. */
export const BODY_PIECE_BYTES = 1 << 20;

// Percent-encoding only (no "+" for spaces), as the host decodes it. Resolved against the
// document's address: a custom scheme's origin may serialise as "null".
export function hostUrl(path: string, params: Record<string, string> = {}): URL {
  const query = Object.entries(params)
    .map(([name, value]) => `${name}=${encodeURIComponent(value)}`)
    .join("&");
  return new URL(query ? `${path}?${query}` : path, globalThis.location.href);
}

type PieceSource = Blob | ReadableStream<Uint8Array>;

// By shape, so Blobs from another realm (a worker, a test runtime) count too.
function isBlob(value: unknown): value is Blob {
  const blob = value as Blob;
  return typeof blob === "object" && typeof blob.slice === "function" && typeof blob.size === "number";
}

interface PreparedBody {
  direct?: BodyInit;
  pieces?: PieceSource;
  length?: number;
  contentType?: string;
}

async function prepareBody(body: BodyInit | null | undefined): Promise<PreparedBody> {
  if (body === null || body === undefined) return {};
  if (typeof body === "string") return { direct: body, length: new TextEncoder().encode(body).byteLength };
  if (body instanceof ArrayBuffer) return { direct: body, length: body.byteLength };
  if (ArrayBuffer.isView(body)) return { direct: body, length: body.byteLength };
  if (body instanceof URLSearchParams) return prepareBody(body.toString());
  if (isBlob(body)) return { pieces: body, length: body.size };
  if (body instanceof ReadableStream) return { pieces: body as ReadableStream<Uint8Array> };
  if (body instanceof FormData) {
    // Encoded by the browser (boundary included), then sent like any other file.
    const encoded = new Response(body);
    const blob = await encoded.blob();
    return { pieces: blob, length: blob.size, contentType: encoded.headers.get("content-type") ?? undefined };
  }
  throw new TypeError("unsupported request body");
}

async function* piecesOf(source: PieceSource): AsyncGenerator<ArrayBuffer> {
  if (isBlob(source)) {
    for (let at = 0; at < source.size; at += BODY_PIECE_BYTES) {
      yield await source.slice(at, at + BODY_PIECE_BYTES).arrayBuffer();
    }
    return;
  }
  const reader = source.getReader();
  let pending: Uint8Array[] = [];
  let size = 0;
  const flush = () => {
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of pending) {
      out.set(p, at);
      at += p.byteLength;
    }
    pending = [];
    size = 0;
    return out.buffer;
  };
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pending.push(value);
    size += value.byteLength;
    if (size >= BODY_PIECE_BYTES) yield flush();
  }
  if (size > 0) yield flush();
}

/** Pieces sent before the first is acknowledged: the host keeps their order by number. */
export const PIECES_IN_FLIGHT = 4;

async function sendPieces(source: PieceSource, rid: string, signal?: AbortSignal | null): Promise<void> {
  const inFlight = new Set<Promise<void>>();
  let failure: unknown = null;
  let seq = 0;
  const send = (piece: ArrayBuffer | null, last: boolean) => {
    const params = { rid, seq: String(seq++), last: last ? "1" : "0" };
    const sent: Promise<void> = globalThis
      .fetch(hostUrl(hostPaths.httpBody, params), {
        method: "POST",
        body: piece ?? new ArrayBuffer(0),
        signal: signal ?? undefined,
      })
      .then((response) => {
        if (!response.ok) throw new Error(`body piece refused: ${response.status}`);
      })
      .catch((error: unknown) => {
        failure ??= error;
      })
      .finally(() => inFlight.delete(sent));
    inFlight.add(sent);
  };
  const room = async () => {
    while (inFlight.size >= PIECES_IN_FLIGHT && failure === null) await Promise.race(inFlight);
    if (failure !== null) throw failure;
  };
  // One piece of look-ahead, so the last one can say it is the last.
  let previous: ArrayBuffer | null = null;
  for await (const piece of piecesOf(source)) {
    if (previous) {
      await room();
      send(previous, false);
    }
    previous = piece;
  }
  await room();
  send(previous, true);
  await Promise.all(inFlight);
  if (failure !== null) throw failure;
}

export async function desktopFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const rid = globalThis.crypto.randomUUID();
  const { signal } = init;
  const prepared = await prepareBody(init.body);
  const params: Record<string, string> = { url, rid };
  if (prepared.length !== undefined) params.length = String(prepared.length);
  if (prepared.pieces) params.body = "stream";
  const headers = new Headers(init.headers);
  if (prepared.contentType && !headers.has("content-type")) headers.set("content-type", prepared.contentType);

  const cancel = () => {
    invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  };
  signal?.addEventListener("abort", cancel, { once: true });
  const answer = globalThis.fetch(hostUrl(hostPaths.http, params), {
    ...init,
    headers,
    body: prepared.pieces ? undefined : prepared.direct,
  });
  if (prepared.pieces) sendPieces(prepared.pieces, rid, signal).catch(cancel);
  return answer;
}
