// Saving and copying the files members share, and copying texts. In the desktop program the host
// does the work (a saved file goes from the network to the disk without passing through the page);
// in a browser the browser's own means are used.
import {
  chooseSavePath,
  copyImageBytes,
  type DownloadProgress,
  downloadToFile,
  hostFetch,
  isDesktop,
  writeFileBytes,
} from "../../desktop/bridge";
import { toast } from "../ui/toast";
import { baseType, saveFilter, saveName } from "./fileTypes";

export interface MediaFile {
  bytes: Blob;
  contentType: string;
}

/** The most pixels a picture may have to be turned into PNG: its canvas takes four bytes each. */
export const MAX_COPY_PIXELS = 40_000_000;

async function readMedia(fetcher: (url: string) => Promise<Response>, url: string): Promise<MediaFile> {
  const response = await fetcher(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const bytes = await response.blob();
  return { bytes, contentType: response.headers.get("content-type") ?? bytes.type };
}

/**
 * The file at `url` with its content type: through the host in the desktop program, and when that
 * fails for any reason once more with the web view's own fetch; in a browser the first failure stands.
 */
export async function fetchMedia(url: string): Promise<MediaFile> {
  try {
    return await readMedia(hostFetch, url);
  } catch (error) {
    if (!isDesktop) throw error;
    return readMedia(globalThis.fetch, url);
  }
}

/** The content type the host would fetch, read from the response's head; the body is left unread. */
async function probeType(url: string): Promise<string> {
  const stop = new AbortController();
  try {
    const response = await hostFetch(url, { signal: stop.signal });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.headers.get("content-type") ?? "";
  } finally {
    stop.abort();
  }
}

export type SaveOutcome = "saved" | "cancelled" | "failed";

export interface SaveOptions {
  onProgress?: (progress: DownloadProgress) => void;
  signal?: AbortSignal;
}

async function saveOnDesktop(url: string, options: SaveOptions): Promise<SaveOutcome> {
  // The host fetches the file itself once a path is chosen; only when it cannot reach the file
  // does the web view fetch it, and the bytes then go to the host to write.
  let contentType: string;
  let fetched: MediaFile | null = null;
  try {
    contentType = await probeType(url);
  } catch {
    fetched = await readMedia(globalThis.fetch, url);
    contentType = fetched.contentType;
  }
  const name = saveName(url, contentType);
  const filter = saveFilter(contentType, name);
  const path = await chooseSavePath(name, filter.name, filter.extensions);
  if (path === null) return "cancelled";
  if (fetched) await writeFileBytes(path, fetched.bytes);
  else await downloadToFile(url, path, options);
  toast.success("Saved");
  return "saved";
}

function offerDownload(file: MediaFile, name: string): void {
  const address = URL.createObjectURL(file.bytes);
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.rel = "noopener";
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken its copy by then.
  setTimeout(() => URL.revokeObjectURL(address), 10_000);
}

/**
 * Saves the file at `url` to disk: the host's save dialog and download in the desktop program, a
 * browser download otherwise. Ends in "Saved", in silence when the member cancels, or in one error toast.
 */
export async function saveMedia(url: string, options: SaveOptions = {}): Promise<SaveOutcome> {
  try {
    if (isDesktop) return await saveOnDesktop(url, options);
    const file = await fetchMedia(url);
    offerDownload(file, saveName(url, file.contentType));
    return "saved";
  } catch {
    toast.error("Could not save the image.");
    return "failed";
  }
}

async function decodeToPng(bytes: Blob): Promise<Blob> {
  const address = URL.createObjectURL(bytes);
  try {
    const picture = new Image();
    picture.src = address;
    await picture.decode();
    const { naturalWidth: width, naturalHeight: height } = picture;
    if (width === 0 || height === 0 || width * height > MAX_COPY_PIXELS) throw new Error("picture size");
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no canvas");
    context.drawImage(picture, 0, 0);
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!png || png.size === 0) throw new Error("PNG encoding gave nothing");
    return png;
  } finally {
    URL.revokeObjectURL(address);
  }
}

/** The file as PNG: a PNG as it is, any other picture decoded and encoded again. */
export async function toPng(file: MediaFile): Promise<Blob> {
  if (baseType(file.contentType) === "image/png") return file.bytes;
  return decodeToPng(file.bytes);
}

/** Puts the picture at `url` on the clipboard as PNG; "Image copied", or one error toast. */
export async function copyImage(url: string): Promise<boolean> {
  try {
    if (isDesktop) {
      await copyImageBytes(await toPng(await fetchMedia(url)));
    } else {
      // The item takes a promise so the click's permission to write still holds when the file is in.
      const png = fetchMedia(url).then(toPng);
      png.catch(() => {});
      await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
    }
    toast.success("Image copied");
    return true;
  } catch {
    toast.error("Could not copy the image.");
    return false;
  }
}

// Where the clipboard interface is missing or refuses, the older copy command of a selection.
function copyBySelection(text: string): void {
  const previous = document.activeElement as HTMLElement | null;
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.opacity = "0";
  document.body.append(field);
  field.focus({ preventScroll: true });
  field.select();
  try {
    if (!document.execCommand("copy")) throw new Error("copy refused");
  } finally {
    field.remove();
    previous?.focus({ preventScroll: true });
  }
}

/** Copies a text for a menu entry: "{what} copied", or "Could not copy the {what}." */
export async function copyText(text: string, what: string): Promise<boolean> {
  try {
    try {
      if (!navigator.clipboard?.writeText) throw new Error("no clipboard");
      await navigator.clipboard.writeText(text);
    } catch {
      copyBySelection(text);
    }
    toast.success(`${what} copied`);
    return true;
  } catch {
    toast.error(`Could not copy the ${what.toLowerCase()}.`);
    return false;
  }
}
