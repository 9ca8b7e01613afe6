// What a saved file is called and which file type the save dialog offers for it.

/** The extension a saved file takes from its content type. */
export const extensionByType: Readonly<Record<string, string>> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/heic": "heic",
  "video/mp4": "mp4",
  "video/quicktime": "mov",
  "audio/mp4": "m4a",
  "audio/x-m4a": "m4a",
  "audio/aac": "m4a",
};

/** "image/JPEG; charset=x" reads as "image/jpeg". */
export function baseType(contentType: string | null | undefined): string {
  return (contentType ?? "").split(";")[0].trim().toLowerCase();
}

/** The table's extension for a content type, or null. */
export function extensionFor(contentType: string | null | undefined): string | null {
  return Object.hasOwn(extensionByType, baseType(contentType))
    ? extensionByType[baseType(contentType)]
    : null;
}

function lastPathSegment(url: string): string {
  try {
    const path = new URL(url).pathname;
    return decodeURIComponent(path.slice(path.lastIndexOf("/") + 1));
  } catch {
    return "";
  }
}

/** The part after the last full stop, or null when there is none (or nothing after it). */
function extensionOfName(name: string): string | null {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1) : null;
}

const namedExtension = /\.[a-z0-9]{2,5}$/i;
// Characters no file system of ours takes in a name, and control characters.
// biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what it removes.
const unsafeRun = /[\\/:*?"<>|\u0000-\u001f\u007f]+/g;
/** Longest name proposed; longer ones keep their start and extension. */
export const MAX_SAVE_NAME = 120;

function today(now: Date): string {
  return now.toISOString().slice(0, 10);
}

/**
 * The name a downloaded file is proposed under: the address's last path segment when it names a
 * file, else "quillmere-" and today's date (UTC), with the extension its content type asks for.
 * A name from the address is outside input: it never starts hidden (".bashrc") and never runs
 * past MAX_SAVE_NAME characters.
 */
export function saveName(
  url: string,
  contentType: string | null | undefined,
  now: Date = new Date(),
): string {
  let name = lastPathSegment(url).replace(/^\.+/, "");
  const extension = extensionFor(contentType) ?? extensionOfName(name) ?? "jpg";
  if (name === "" || !namedExtension.test(name)) name = `quillmere-${today(now)}.${extension}`;
  name = name.replace(unsafeRun, "-");
  if (name.length > MAX_SAVE_NAME) {
    const tail = name.slice(name.lastIndexOf("."));
    name = [...name.slice(0, -tail.length)].slice(0, MAX_SAVE_NAME - tail.length).join("") + tail;
  }
  return name;
}

export interface SaveFilter {
  name: "Image" | "Video" | "Audio";
  extensions: string[];
}

/** The save dialog's one file-type filter for a file of this type saved under `name`. */
export function saveFilter(contentType: string | null | undefined, name: string): SaveFilter {
  const type = baseType(contentType);
  const kind = type.startsWith("video/") ? "Video" : type.startsWith("audio/") ? "Audio" : "Image";
  return { name: kind, extensions: [extensionOfName(name) ?? "jpg"] };
}
