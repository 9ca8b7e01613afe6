import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startDevService } from './index.ts';
import { optionsFromEnv, type ServiceOptions } from './config.ts';

const here = dirname(fileURLToPath(import.meta.url));
const usage = `Usage: npm start -- [options]
  --port <n>          port to listen on (default 4010; 0 picks a free one)
  --host <addr>       address to listen on (default 127.0.0.1)
  --db <path>         SQLite file, or :memory: (default data/devservice.sqlite)
  --data <dir>        folder for stored files (default: beside the database, or a temporary folder)
  --seed <kind>       demo (default), scale or none; only seeds an empty database
  --test-controls     enable the /dev/test routes
  --updates <dir>     folder holding latest.json and update packages
  --web <dir>         folder holding the web build of the client
  --public-url <url>  origin used in links (default http://<host>:<port>)
  --web-origin <url>  a web origin that may call the API from a browser; repeat for more
                      (default: the client's Vite dev and preview servers on 127.0.0.1 and localhost)
  --help`;

function main() {
  const { values } = parseArgs({
    options: {
      port: { type: 'string' },
      host: { type: 'string' },
      db: { type: 'string' },
      data: { type: 'string' },
      seed: { type: 'string' },
      'test-controls': { type: 'boolean' },
      updates: { type: 'string' },
      web: { type: 'string' },
      'public-url': { type: 'string' },
      'web-origin': { type: 'string', multiple: true },
      help: { type: 'boolean' },
    },
  });
  if (values.help) {
    console.log(usage);
    return;
  }
  const opts: ServiceOptions = { ...optionsFromEnv(process.env) };
  if (values.port !== undefined) {
    const port = Number(values.port);
    if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`--port must be a port number, not "${values.port}"`);
    opts.port = port;
  }
  if (values.host) opts.host = values.host;
  opts.dbPath = values.db ?? opts.dbPath ?? resolve(here, '../data/devservice.sqlite');
  if (values.data) opts.dataDir = values.data;
  if (values.seed) {
    if (!['demo', 'scale', 'none'].includes(values.seed)) throw new Error(`--seed must be demo, scale or none, not "${values.seed}"`);
    opts.seed = values.seed as ServiceOptions['seed'];
  }
  if (values['test-controls']) opts.testControls = true;
  if (values.updates) opts.updatesDir = values.updates;
  if (values.web) opts.webDir = values.web;
  if (values['public-url']) opts.publicUrl = values['public-url'];
  if (values['web-origin']) opts.webOrigins = values['web-origin'];

  startDevService(opts).then(
    (running) => {
      console.log(JSON.stringify({ event: 'listening', url: running.url, port: running.port, socket: running.realtime.url, mailbox: `${running.url}dev/mailbox` }));
      const stop = () => running.close().then(() => process.exit(0));
      process.on('SIGINT', stop);
      process.on('SIGTERM', stop);
    },
    (err) => {
      console.error(`devservice could not start: ${(err as Error).message}`);
      process.exit(1);
    },
  );
}

try {
  main();
} catch (err) {
  console.error((err as Error).message);
  console.error(usage);
  process.exit(2);
}
