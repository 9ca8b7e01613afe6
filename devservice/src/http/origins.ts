import { isIP } from 'node:net';

/**
 * Which web origins may talk to the service. Browsers enforce the answer, so it
 * has to be exact: the sign-in mailbox must never be readable from another
 * site, and the API only from the client's own web build.
 */

/** The Vite dev server and `vite preview` of the client, by both loopback names. */
export const DEFAULT_WEB_ORIGINS: readonly string[] = [
  'http://127.0.0.1:5173',
  'http://localhost:5173',
  'http://127.0.0.1:4173',
  'http://localhost:4173',
];

/** An origin as a browser serialises it (`scheme://host[:port]`, default port left out), or null. */
export function normaliseOrigin(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username || url.password || url.search || url.hash || url.pathname !== '/') return null;
  return url.origin;
}

/** The host name of a Host header (`name`, `name:port`, `[v6]:port`), lower-cased; null when malformed. */
export function hostNameOf(host: string | undefined): string | null {
  if (!host || host.length > 255) return null;
  let url: URL;
  try {
    url = new URL(`http://${host}/`);
  } catch {
    return null;
  }
  // Anything the parser had to drop or reinterpret (user info, a path) is not a plain host.
  if (url.host !== host.toLowerCase().replace(/:80$/, '')) return null;
  return url.hostname;
}

const isLoopbackName = (name: string) => name === '127.0.0.1' || name === 'localhost' || name === '[::1]' || name === '::1';

export class OriginPolicy {
  private readonly web: Set<string>;
  private own = new Set<string>();
  private ownHosts = new Set<string>();

  /** `webOrigins` are checked here: a typo would otherwise silently allow nothing. */
  constructor(webOrigins: readonly string[]) {
    this.web = new Set(
      webOrigins.map((text) => {
        const origin = normaliseOrigin(text);
        if (!origin) throw new Error(`"${text}" is not a web origin (like http://127.0.0.1:5173)`);
        return origin;
      }),
    );
  }

  /** The service's own addresses: where it listens (by every loopback name) and its public URL. */
  setOwn(listenHost: string, port: number, publicOrigin: string): void {
    const names = isLoopbackName(listenHost) ? ['127.0.0.1', 'localhost', '[::1]'] : [listenHost.includes(':') ? `[${listenHost}]` : listenHost];
    this.own = new Set(names.map((n) => `http://${n}:${port}`));
    const pub = normaliseOrigin(publicOrigin);
    if (pub) this.own.add(pub);
    this.ownHosts = new Set([...this.own].map((o) => new URL(o).hostname));
  }

  /** Same origin as the service itself. */
  isOwn(origin: string): boolean {
    return this.own.has(origin);
  }

  /** May call the API from a browser: the service's own origins and the configured web origins. */
  mayCallApi(origin: string): boolean {
    return this.own.has(origin) || this.web.has(origin);
  }

  webOrigins(): string[] {
    return [...this.web];
  }

  /**
   * A Host header the development routes answer to: an address, a loopback name or the
   * service's own host names. Any other name could be a site's own domain pointed at
   * this machine (DNS rebinding), which would make the mailbox that site's origin.
   */
  servesHost(host: string | undefined): boolean {
    const name = hostNameOf(host);
    if (name === null) return false;
    return isIP(name.replace(/^\[|\]$/g, '')) !== 0 || name === 'localhost' || name.endsWith('.localhost') || this.ownHosts.has(name);
  }
}
