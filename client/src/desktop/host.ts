// Minimal channel to the desktop host: the full bridge builds on this.
type HostReply = Promise<unknown>;
interface HostChannel {
  postMessage(message: unknown): HostReply;
}

function channel(): HostChannel | null {
  const w = window as unknown as { webkit?: { messageHandlers?: { quillmere?: HostChannel } } };
  return w.webkit?.messageHandlers?.quillmere ?? null;
}

export const isDesktop = channel() !== null;

export async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const host = channel();
  if (!host) throw new Error(`${cmd} needs the desktop program`);
  return host.postMessage({ cmd, args });
}

/** The host's version, or null in a browser or when the host refuses. */
export async function hostVersion(): Promise<string | null> {
  if (!isDesktop) return null;
  try {
    const v = await invoke("plugin:app|version");
    return typeof v === "string" ? v : null;
  } catch {
    return null;
  }
}
