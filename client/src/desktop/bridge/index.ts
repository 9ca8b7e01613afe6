// The client's only way to the desktop host. Every function does the host operation in the
// desktop build and the browser's equivalent (or nothing) in the web build.
import { openableAddress } from "./addresses";
import { updateTaskbarBadge, wholeCount } from "./badge";
import { invoke, isDesktop } from "./channel";
import { listenHost } from "./events";
import { desktopFetch, hostUrl } from "./hostFetch";
import { type AppearanceMode, hostPaths, type UnreadGroup } from "./protocol";

export { openableAddress, webAddress } from "./addresses";
export { badgeLabel, updateTaskbarBadge } from "./badge";
export { invoke, isDesktop, platformName } from "./channel";
export {
  listenHost,
  onLinksOpened,
  onOpenChat,
  onPauseAlerts,
  onQuitRequested,
  type Unsubscribe,
} from "./events";
export type { AppearanceMode, HostEvent, UnreadGroup } from "./protocol";

export type AlertPermission = "system" | "default" | "granted" | "denied" | "unsupported";

function ignore(): void {}

function desktopOnly(what: string): Error {
  return new Error(`${what} needs the desktop program`);
}

async function failOnStatus(response: Response): Promise<void> {
  if (response.ok) return;
  const text = await response.text().catch(() => "");
  throw new Error(text || `${response.status} ${response.statusText}`.trim());
}

/** Opens an http, https, mailto or tel address with the system's default handler; ignores any other. */
export async function openExternal(address: string): Promise<void> {
  const url = openableAddress(address);
  if (!url) return;
  if (isDesktop) {
    await invoke("plugin:opener|open_url", { url });
  } else {
    globalThis.open(url, "_blank", "noopener,noreferrer");
  }
}

/** What the Linux host tells the page at start: whether this desktop has microphone settings. */
function hostHasMicrophoneSettings(): boolean {
  const info = (globalThis as { __quillmereHostInfo?: { microphoneSettings?: unknown } }).__quillmereHostInfo;
  return info?.microphoneSettings === true;
}

/**
 * How this desktop's microphone privacy settings open: an address for the opener (macOS,
 * Windows), the host's own facility (Linux, where the desktop offers such settings), or null.
 */
function microphoneSettingsWay(): { url: string } | "host" | null {
  const agent = globalThis.navigator?.userAgent ?? "";
  if (/mac/i.test(agent))
    return { url: "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone" };
  if (/windows/i.test(agent)) return { url: "ms-settings:privacy-microphone" };
  return hostHasMicrophoneSettings() ? "host" : null;
}

/** Whether `openMicrophoneSettings` can open anything here: callers offer "Open Settings" only then. */
export function canOpenMicrophoneSettings(): boolean {
  return isDesktop && microphoneSettingsWay() !== null;
}

/**
 * Opens the system's microphone privacy settings and answers whether it could. Answers false,
 * asking the host nothing, where there are none (the web build, a Linux desktop without them);
 * rejects when the host refuses.
 */
export async function openMicrophoneSettings(): Promise<boolean> {
  const way = isDesktop ? microphoneSettingsWay() : null;
  if (way === null) return false;
  if (way === "host") return (await invoke("plugin:system-settings|open_microphone", {})) === true;
  await invoke("plugin:opener|open_url", { url: way.url });
  return true;
}

/**
 * fetch through the host in the desktop build (the page may not reach the network itself),
 * the page's own fetch in a browser. A refused address rejects like a network failure.
 */
export function hostFetch(url: string | URL, init?: RequestInit): Promise<Response> {
  if (!isDesktop) return globalThis.fetch(url, init);
  return desktopFetch(String(url), init);
}

export async function showDesktopAlert(title: string, body: string): Promise<void> {
  try {
    if (isDesktop) {
      invoke("plugin:notification|notify", { title, body }).catch(ignore);
      return;
    }
    if (typeof Notification === "undefined") return;
    if (Notification.permission === "default") await Notification.requestPermission();
    if (Notification.permission === "granted") new Notification(title, { body });
  } catch {
    // Alerts are a courtesy: a refusal must never disturb the caller.
  }
}

export async function alertPermission(): Promise<AlertPermission> {
  if (isDesktop) return "system";
  try {
    if (typeof Notification === "undefined") return "unsupported";
    return Notification.permission;
  } catch {
    return "unsupported";
  }
}

export async function requestAlertPermission(): Promise<AlertPermission> {
  if (isDesktop) return "system";
  try {
    if (typeof Notification === "undefined") return "unsupported";
    return await Notification.requestPermission();
  } catch {
    return "unsupported";
  }
}

/** Keeps the tray title, menu and badge in step with the unread summary. */
export async function syncTray(count: number, groups: UnreadGroup[], paused = false): Promise<void> {
  if (!isDesktop) return;
  void updateTaskbarBadge(count);
  await invoke("sync_tray", { count: wholeCount(count), groups, paused }).catch(ignore);
}

export async function setSendsPending(pending: boolean): Promise<void> {
  if (!isDesktop) return;
  await invoke("set_sends_pending", { pending }).catch(ignore);
}

export async function quitApp(): Promise<void> {
  if (!isDesktop) return;
  await invoke("quit_app", {});
}

/** Whether the program starts at login; null where that cannot be known (browser, host failure). */
export async function getStartAtLogin(): Promise<boolean | null> {
  if (!isDesktop) return null;
  try {
    return (await invoke("plugin:autostart|is_enabled", {})) === true;
  } catch {
    return null;
  }
}

export async function setStartAtLogin(on: boolean): Promise<boolean> {
  if (!isDesktop) return false;
  await invoke(on ? "plugin:autostart|enable" : "plugin:autostart|disable", {});
  return on;
}

export async function setHostAppearance(mode: AppearanceMode): Promise<void> {
  if (!isDesktop) return;
  await invoke("set_appearance", { mode }).catch(ignore);
}

export async function setWebviewZoom(factor: number): Promise<void> {
  if (!isDesktop) return;
  await invoke("plugin:webview|set_webview_zoom", { value: factor }).catch(ignore);
}

/** The links the program was started with, or null. */
export async function currentLinks(): Promise<string[] | null> {
  if (!isDesktop) return null;
  try {
    const links = await invoke("plugin:deep-link|get_current", {});
    return Array.isArray(links) ? links.filter((l): l is string => typeof l === "string") : null;
  } catch {
    return null;
  }
}

/** Opens the save dialog; answers the chosen path, or null when the member cancelled. */
export async function chooseSavePath(
  proposedName: string,
  filterName: string,
  extensions: string[],
): Promise<string | null> {
  if (!isDesktop) throw desktopOnly("Saving through a dialog");
  const path = await invoke("plugin:dialog|save", {
    defaultPath: proposedName,
    filters: [{ name: filterName, extensions }],
  });
  return typeof path === "string" && path !== "" ? path : null;
}

/** Writes bytes to a path the member chose in the save dialog (the host refuses any other). */
// The web view hands the host a request body only as bytes, never as a Blob.
async function asBytes(body: Blob | ArrayBuffer | ArrayBufferView): Promise<ArrayBuffer | ArrayBufferView> {
  return body instanceof Blob ? body.arrayBuffer() : body;
}

export async function writeFileBytes(
  path: string,
  bytes: Blob | ArrayBuffer | ArrayBufferView,
): Promise<void> {
  if (!isDesktop) throw desktopOnly("Writing a file");
  const response = await globalThis.fetch(hostUrl(hostPaths.writeFile, { path }), {
    method: "POST",
    body: (await asBytes(bytes)) as BodyInit,
  });
  await failOnStatus(response);
}

export interface DownloadProgress {
  received: number;
  /** As the response announced it; null when it did not. */
  total: number | null;
}

export interface DownloadOptions {
  onProgress?: (progress: DownloadProgress) => void;
  /** Stops the transfer; the host removes what it wrote. */
  signal?: AbortSignal;
}

/**
 * Has the host fetch `url` straight into `path`, a path the member chose in the save dialog: the
 * bytes never pass through the page, and the path holds the whole file or nothing. Answers the
 * size written; rejects with the host's reason.
 */
export async function downloadToFile(
  url: string,
  path: string,
  { onProgress, signal }: DownloadOptions = {},
): Promise<{ bytes: number; contentType: string }> {
  if (!isDesktop) throw desktopOnly("Saving a file through the host");
  signal?.throwIfAborted();
  const rid = globalThis.crypto.randomUUID();
  const stopListening = onProgress
    ? await listenHost("download-progress", (e) => {
        if (e.payload?.rid === rid) onProgress({ received: e.payload.received, total: e.payload.total });
      })
    : null;
  const cancel = () => {
    invoke("plugin:http|fetch_cancel", { rid }).catch(ignore);
  };
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    const response = await globalThis.fetch(hostUrl(hostPaths.download, { url, path, rid }), {
      method: "POST",
    });
    await failOnStatus(response);
    const answer = (await response.json()) as { bytes?: unknown; contentType?: unknown };
    return {
      bytes: typeof answer.bytes === "number" ? answer.bytes : 0,
      contentType: typeof answer.contentType === "string" ? answer.contentType : "",
    };
  } finally {
    signal?.removeEventListener("abort", cancel);
    stopListening?.();
  }
}

export async function copyImageBytes(png: Blob | ArrayBuffer | ArrayBufferView): Promise<void> {
  if (!isDesktop) throw desktopOnly("Copying a picture");
  const response = await globalThis.fetch(hostUrl(hostPaths.clipboardImage), {
    method: "POST",
    body: (await asBytes(png)) as BodyInit,
  });
  await failOnStatus(response);
}

/** The host program's version, or null in a browser or when the host refuses. */
export async function hostVersion(): Promise<string | null> {
  if (!isDesktop) return null;
  try {
    const v = await invoke("plugin:app|version", {});
    return typeof v === "string" ? v : null;
  } catch {
    return null;
  }
}
