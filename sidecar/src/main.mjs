// The workbench's local task service. Started by the workbench as
//   node main.mjs --data <folder>
// with QUILLBEAM_SIDECAR_TOKEN (required) and QUILLBEAM_APP_VERSION in the environment.
// Announces "READY <port>" on standard output once it listens on 127.0.0.1; diagnostics go to
// standard error, which the workbench appends to "sidecar.log".
import fs from 'node:fs';
import path from 'node:path';
import { EventLine } from './events.mjs';
import { createService } from './http.mjs';
import { buildRouter, settingsReader } from './routes.mjs';
import { SiteClient } from './site.mjs';
import { TaskQueue } from './tasks.mjs';

function log(line) {
  process.stderr.write(`${new Date().toISOString()} ${line}\n`);
}

function fail(line) {
  log(line);
  process.exit(2);
}

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--data') args.data = argv[++i];
  }
  return args;
}

function positiveNumber(text, fallback) {
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

const args = parseArgs(process.argv.slice(2));
if (!args.data) fail('usage: main.mjs --data <folder>');
const token = process.env.QUILLBEAM_SIDECAR_TOKEN || '';
// Without a token anyone on this computer could drive the queue; refuse to start instead.
if (token.length < 16) fail('QUILLBEAM_SIDECAR_TOKEN is missing or too short');
const appVersion = process.env.QUILLBEAM_APP_VERSION || '0.0.0';
const dataDir = path.resolve(args.data);
try {
  fs.mkdirSync(dataDir, { recursive: true });
} catch (err) {
  fail(`cannot create the data folder: ${err.message}`);
}

const events = new EventLine();
const notifyOnDone = settingsReader(dataDir);
const queue = new TaskQueue({
  file: path.join(dataDir, 'tasks.json'),
  events,
  jobMs: positiveNumber(process.env.QUILLBEAM_SIDECAR_JOB_MS, 4000),
  notifyOnDone: () => notifyOnDone().notifyOnDone,
});
queue.load();

const state = { site: null, key: null };
const site = new SiteClient({
  timeoutMs: positiveNumber(process.env.QUILLBEAM_SIDECAR_SITE_TIMEOUT_MS, 15000),
  appVersion,
  log,
});
const router = buildRouter({ state, queue, site, events, dataDir, appVersion });
const server = createService({ token, router, log });

server.on('error', (err) => fail(`cannot listen: ${err.message}`));
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  log(`sidecar ${appVersion} listening on 127.0.0.1:${port}, data in ${dataDir}`);
  events.ready(port);
  queue.start();
});

// The workbench ends the process without warning; these only matter when run by hand.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    queue.stop();
    server.close();
    process.exit(0);
  });
}
