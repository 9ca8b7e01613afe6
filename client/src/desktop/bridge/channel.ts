import type { HostCallName, HostCalls, HostEventName } from "./protocol";

interface MessageChannel {
  postMessage(message: string): Promise<unknown>;
}

interface EventChannel {
  listen(name: string, callback: (payload: unknown) => void): () => void;
}

interface HostGlobals {
  webkit?: { messageHandlers?: { quillmere?: MessageChannel } };
  __quillmere?: EventChannel;
}

function globals(): HostGlobals {
  return globalThis as unknown as HostGlobals;
}

function messageChannel(): MessageChannel | null {
  return globals().webkit?.messageHandlers?.quillmere ?? null;
}

/** True inside the desktop host: its message channel is injected before any script of ours runs. */
export const isDesktop: boolean = messageChannel() !== null;

/** "desktop" or "web": sent to the service as the platform word. */
export const platformName: "desktop" | "web" = isDesktop ? "desktop" : "web";

/** Sends one call to the host and answers its JSON reply; rejects with the host's error text. */
export async function invoke<K extends HostCallName>(
  cmd: K,
  args: HostCalls[K]["args"],
): Promise<HostCalls[K]["result"]> {
  const channel = messageChannel();
  if (!channel) throw new Error(`${cmd} needs the desktop program`);
  try {
    // Sent as JSON text: the web view copies a string far faster than a structured object.
    return (await channel.postMessage(JSON.stringify({ cmd, args }))) as HostCalls[K]["result"];
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}

/** Attaches a page-side listener for a host event; null when the host's event channel is missing. */
export function listenLocal(name: HostEventName, callback: (payload: unknown) => void): (() => void) | null {
  const events = globals().__quillmere;
  if (!events) return null;
  return events.listen(name, callback);
}
