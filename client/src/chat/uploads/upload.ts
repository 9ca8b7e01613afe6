// Files go to storage before any message names them: the service grants a presigned address,
// the file is PUT there, and the grant's path is what the message carries. In a browser with a
// progress callback the PUT is an XMLHttpRequest (it reports upload progress); otherwise, and
// always in the desktop program, it goes through hostFetch, which streams the body through the host.
import { z } from "zod";
import { hostFetch, isDesktop } from "../../desktop/bridge";
import { ApiError } from "../../foundation/api/errors";
import { api } from "../../foundation/api/request";
import { downscalePicture } from "./pictures";
import { nameExtension } from "./video";

export const uploadNetworkText = "Upload failed. Check your connection.";
export const uploadStatusText = (status: number) => `Upload failed (${status}).`;

// Header names are HTTP tokens and values single lines: a grant that breaks either is refused
// whole rather than half sent.
const headerName = z.string().regex(/^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/);
const headerValue = z.string().regex(/^[^\r\n\0]*$/);
const webAddress = z.string().refine((text) => {
  try {
    const url = new URL(text);
    return url.protocol === "https:" || url.protocol === "http:";
  } catch {
    return false;
  }
});

export const UploadGrant = z.object({
  file_path: z.string().min(1),
  presigned_url: webAddress,
  headers: z
    .record(headerName, headerValue)
    .nullish()
    .transform((h) => h ?? {}),
});
export type UploadGrant = z.infer<typeof UploadGrant>;

const TYPE_EXTENSIONS: [test: (type: string) => boolean, extension: (type: string) => string][] = [
  [(t) => t === "image/png", () => "png"],
  [(t) => t === "image/webp", () => "webp"],
  [(t) => t === "image/jpeg", () => "jpg"],
  [(t) => t.startsWith("audio/mp4") || t.startsWith("audio/x-m4a"), () => "m4a"],
  [(t) => t === "video/quicktime", () => "mov"],
  // Parameters ("video/webm;codecs=vp9") are not part of the extension.
  [(t) => t.startsWith("video/"), (t) => t.slice("video/".length).split(";")[0].trim()],
];

/** The stored file's extension, taken from the file as picked: its name, else its type, else "jpg". */
export function uploadExtension(file: { name?: string; type: string }): string {
  const fromName = nameExtension(file.name);
  if (fromName !== "") return fromName;
  for (const [test, extension] of TYPE_EXTENSIONS) {
    if (!test(file.type)) continue;
    const found = extension(file.type);
    if (found !== "") return found;
  }
  return "jpg";
}

/** The grant's headers, plus the body's own type unless the grant names a Content-Type. */
export function uploadHeaders(grant: Pick<UploadGrant, "headers">, body: Blob): Record<string, string> {
  const headers = { ...grant.headers };
  const named = Object.keys(headers).some((name) => name.toLowerCase() === "content-type");
  if (!named && body.type !== "") headers["Content-Type"] = body.type;
  return headers;
}

export interface UploadOptions {
  /** Scale pictures down before upload; on unless false. */
  resize?: boolean;
  signal?: AbortSignal;
  /** Called with the part sent, 0 to 1; never called in the desktop program. */
  onProgress?: (fraction: number) => void;
}

export interface UploaderDeps {
  requestGrant(fileName: string, signal?: AbortSignal): Promise<UploadGrant>;
  fetch(url: string, init: RequestInit): Promise<Response>;
  createRequest(): XMLHttpRequest;
  desktop: boolean;
  downscale(file: Blob): Promise<Blob>;
  randomId(): string;
}

function cancellation(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The upload was cancelled.", "AbortError");
}

function putWithProgress(
  deps: UploaderDeps,
  url: string,
  headers: Record<string, string>,
  body: Blob,
  onProgress: (fraction: number) => void,
  signal?: AbortSignal,
): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(cancellation(signal));
    const request = deps.createRequest();
    const abort = () => request.abort();
    const settle = (failure: unknown) => {
      signal?.removeEventListener("abort", abort);
      if (failure === null) resolve();
      else reject(failure);
    };
    request.open("PUT", url);
    for (const [name, value] of Object.entries(headers)) request.setRequestHeader(name, value);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
    };
    request.onload = () =>
      settle(
        request.status >= 200 && request.status < 300
          ? null
          : new ApiError(request.status, uploadStatusText(request.status)),
      );
    request.onerror = () => settle(new ApiError(0, uploadNetworkText));
    request.ontimeout = request.onerror;
    request.onabort = () =>
      settle(signal?.aborted ? cancellation(signal) : new ApiError(0, uploadNetworkText));
    signal?.addEventListener("abort", abort, { once: true });
    request.send(body);
  });
}

async function put(
  deps: UploaderDeps,
  url: string,
  headers: Record<string, string>,
  body: Blob,
  signal?: AbortSignal,
): Promise<void> {
  let response: Response;
  try {
    response = await deps.fetch(url, { method: "PUT", headers, body, signal });
  } catch (error) {
    if (signal?.aborted) throw cancellation(signal);
    if (error instanceof DOMException && error.name === "AbortError") throw error;
    throw new ApiError(0, uploadNetworkText);
  }
  // Storage answers are not read; letting go of the body frees the connection.
  response.body?.cancel().catch(() => {});
  if (!response.ok) throw new ApiError(response.status, uploadStatusText(response.status));
}

export function createUploader(deps: UploaderDeps) {
  return async function uploadFile(file: Blob, options: UploadOptions = {}): Promise<string> {
    const { signal, onProgress } = options;
    const body = options.resize === false ? file : await deps.downscale(file);
    if (signal?.aborted) throw cancellation(signal);
    const name = `${deps.randomId()}.${uploadExtension(file as Blob & { name?: string })}`;
    const grant = await deps.requestGrant(name, signal);
    const headers = uploadHeaders(grant, body);
    if (onProgress && !deps.desktop) {
      await putWithProgress(deps, grant.presigned_url, headers, body, onProgress, signal);
    } else {
      await put(deps, grant.presigned_url, headers, body, signal);
    }
    return grant.file_path;
  };
}

/** Uploads a file to storage and answers the stored file's path. */
export const uploadFile = createUploader({
  requestGrant: (fileName, signal) =>
    api.post("api/generate-presigned-url", { file_name: fileName }, { schema: UploadGrant, signal }),
  fetch: (url, init) => hostFetch(url, init),
  createRequest: () => new XMLHttpRequest(),
  desktop: isDesktop,
  downscale: (file) => downscalePicture(file),
  randomId: () => globalThis.crypto.randomUUID(),
});
