// The one list of what the page may ask of the desktop host, and what the host sends back.
// The host implements the other end of each entry with exactly these names and argument shapes.

/** One chat group with unread messages, as the tray menu lists it. */
export interface UnreadGroup {
  id: number;
  name: string;
  unread: number;
}

export type AppearanceMode = "system" | "light" | "dark";

export interface SaveFilter {
  name: string;
  extensions: string[];
}

/** Every call the page makes over the message channel: arguments and answer. */
export interface HostCalls {
  // Host commands: always allowed.
  sync_tray: { args: { count: number; groups: UnreadGroup[]; paused: boolean }; result: null };
  set_sends_pending: { args: { pending: boolean }; result: null };
  set_appearance: { args: { mode: AppearanceMode }; result: null };
  set_taskbar_badge: { args: { png: number[] | null }; result: null };
  quit_app: { args: Record<string, never>; result: null };

  // Facility operations: checked against the permission set by the host.
  "plugin:opener|open_url": { args: { url: string }; result: null };
  "plugin:system-settings|open_microphone": { args: Record<string, never>; result: boolean };
  "plugin:notification|notify": { args: { title: string; body: string }; result: null };
  "plugin:autostart|is_enabled": { args: Record<string, never>; result: boolean };
  "plugin:autostart|enable": { args: Record<string, never>; result: null };
  "plugin:autostart|disable": { args: Record<string, never>; result: null };
  "plugin:webview|set_webview_zoom": { args: { value: number }; result: null };
  /** Finds in the page from the current selection, ignoring case when asked, wrapping at the end. */
  "plugin:webview|find": {
    args: { text: string; forward: boolean; caseSensitive: boolean };
    result: { matches: number };
  };
  "plugin:webview|find_finish": { args: Record<string, never>; result: null };
  "plugin:deep-link|get_current": { args: Record<string, never>; result: string[] | null };
  "plugin:dialog|save": { args: { defaultPath: string; filters: SaveFilter[] }; result: string | null };
  /** Answers the listener id: the host's confirmation that it will deliver the event. */
  "plugin:event|listen": { args: { event: HostEventName }; result: number };
  "plugin:event|unlisten": { args: { event: HostEventName; id: number }; result: null };
  "plugin:secret-store|get": { args: { key: string }; result: string | null };
  "plugin:secret-store|set": { args: { key: string; value: string }; result: null };
  "plugin:secret-store|delete": { args: { key: string }; result: null };
  "plugin:app|version": { args: Record<string, never>; result: string };
  /** Stops a transfer started through hostPaths.http with this request id. */
  "plugin:http|fetch_cancel": { args: { rid: string }; result: null };
}

export type HostCallName = keyof HostCalls;

/** Events the host sends to the page, with their payloads. */
export interface HostEvents {
  /** The member picked a group in the tray menu: its id. */
  "open-chat": number;
  /** Pause alerts for this many hours; 0 resumes them. */
  "pause-alerts": 0 | 1 | 8;
  "quit-requested": null;
  /** Links opened after start, from a second launch. */
  "deep-link": string[];
  /** Bytes of a download to a saved file written so far; `total` as its response announced it. */
  "download-progress": { rid: string; received: number; total: number | null };
}

export type HostEventName = keyof HostEvents;

/** What an event handler receives. */
export interface HostEvent<T> {
  event: HostEventName;
  id: number;
  payload: T;
}

/**
 * Byte-carrying operations go over the page's own fetch to these paths of the page's origin,
 * so request and response bodies stream instead of passing through JSON.
 */
export const hostPaths = {
  /** Proxied HTTP: `?url=` the target address; same method, headers, body and abort signal. */
  http: "/.host/http",
  /** POST one piece of a streamed request body: `?rid=` the transfer, `last=1` on the final piece. */
  httpBody: "/.host/http/body",
  /** POST the bytes to write; `?path=` a path the member chose in the save dialog. */
  writeFile: "/.host/fs/write_file",
  /**
   * POST (no body) to have the host fetch `?url=` (an address HTTP may reach) straight into `path=`
   * (a path the member chose in the save dialog); `rid=` names it for progress and cancel.
   * Answers JSON `{ bytes, contentType }`, or an error status with the reason as text.
   */
  download: "/.host/fs/download",
  /** POST PNG bytes to put on the clipboard. */
  clipboardImage: "/.host/clipboard/write_image",
} as const;

/** The key under which the host's secret store keeps the bearer token. */
export const tokenSecretKey = "qm.token";
