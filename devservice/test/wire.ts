import net from 'node:net';

export interface WireAnswer {
  /** Status of the first answer, or null when the service closed without one. */
  status: number | null;
  /** Everything received, as latin1 text. */
  text: string;
}

/**
 * Writes raw bytes to the service and reads until it closes the connection or `waitMs` passes.
 * `halfClose` ends the sending side after writing, as a client that shuts down its writes does.
 */
export function wire(port: number, parts: (string | Buffer)[], opts: { halfClose?: boolean; waitMs?: number } = {}): Promise<WireAnswer> {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1', allowHalfOpen: true });
    const chunks: Buffer[] = [];
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      const text = Buffer.concat(chunks).toString('latin1');
      const m = /^HTTP\/1\.[01] (\d{3})/.exec(text);
      resolve({ status: m ? Number(m[1]) : null, text });
    };
    const timer = setTimeout(finish, opts.waitMs ?? 1500);
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', () => {});
    // The service ending its side is the end of the answer (this side may be half-open).
    socket.on('end', finish);
    socket.on('close', finish);
    socket.on('connect', () => {
      for (const part of parts) socket.write(part);
      if (opts.halfClose) socket.end();
    });
  });
}

export const CRLF = '\r\n';

/** A request with the given target and headers (Host first unless overridden). */
export function request(method: string, target: string, headers: Record<string, string | null> = {}, body = ''): string {
  const all: Record<string, string | null> = { Host: '127.0.0.1', Connection: 'close', ...headers };
  const lines = Object.entries(all)
    .filter(([, v]) => v !== null)
    .map(([k, v]) => `${k}: ${v}`);
  return `${method} ${target} HTTP/1.1${CRLF}${lines.join(CRLF)}${CRLF}${CRLF}${body}`;
}

export const UPGRADE_HEADERS = {
  Connection: 'Upgrade',
  Upgrade: 'websocket',
  'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
  'Sec-WebSocket-Version': '13',
};

export function upgrade(target: string, headers: Record<string, string | null> = {}): string {
  return request('GET', target, { ...UPGRADE_HEADERS, ...headers });
}
