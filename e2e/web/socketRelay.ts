// A TCP relay in front of the devservice's socket port. Taking it down refuses new connections
// and cuts the live ones, which is how an outage of the realtime service looks to the page;
// bringing it up listens on the same port again.
import { connect, createServer, type Socket } from "node:net";
import type { AddressInfo } from "node:net";

export interface SocketRelay {
  readonly port: number;
  forwardTo(port: number): void;
  down(): Promise<void>;
  up(): Promise<void>;
  close(): Promise<void>;
}

export async function startSocketRelay(): Promise<SocketRelay> {
  let target = 0;
  const live = new Set<Socket>();
  const server = createServer((client) => {
    const upstream = connect(target, "127.0.0.1");
    const end = () => {
      client.destroy();
      upstream.destroy();
      live.delete(client);
      live.delete(upstream);
    };
    for (const side of [client, upstream]) {
      live.add(side);
      side.on("error", end);
      side.on("close", end);
    }
    client.pipe(upstream);
    upstream.pipe(client);
  });
  const listen = (port: number) =>
    new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", () => {
        server.off("error", reject);
        resolve();
      });
    });
  const down = () =>
    new Promise<void>((resolve) => {
      if (!server.listening) return resolve();
      server.close(() => resolve());
      for (const socket of live) socket.destroy();
    });
  await listen(0);
  const { port } = server.address() as AddressInfo;
  return {
    port,
    forwardTo(p) {
      target = p;
    },
    down,
    up: () => listen(port),
    close: down,
  };
}
