// A large download through a web tab against curl on the same loopback server, in the same
// run, alternating; and how fast the tab bar answers while the tab's download runs:
//
//   bench/run downloads.mjs [runs] [MiB]      (default 3 runs of each, 200 MiB)
//
// The tab reaches the server by name (files.test, mapped to loopback as in the end-to-end
// tests) and saves into the profile's download folder; curl fetches the same address by IP
// into a file beside it. The tab's time runs from the click on the link to the list saying
// "done" (the file renamed to its final name); the tab bar is asked a trivial evaluation
// over DevTools back to back for the whole download.
import path from 'node:path';
import fs from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { Profile, ROOT, Workbench } from '../tests/e2e/lib/program.mjs';
import { startDownloadServer } from '../tests/e2e/lib/download-server.mjs';
import { median, percentile } from './lib/measure.mjs';

const RUNS = Math.max(1, Number(process.argv[2] ?? 3));
const MIB = Math.max(1, Number(process.argv[3] ?? 200));
const BYTES = MIB * 1024 * 1024;
const OUT = path.join(ROOT, 'build', 'bench', 'downloads.json');
const mbps = (ms) => +(BYTES / 1e6 / (ms / 1000)).toFixed(1);

const server = await startDownloadServer({ big: BYTES });
const profile = await Profile.create('bench-downloads');
await profile.prepare();
const wb = new Workbench(profile, 'bench-downloads', [], {}, '');

// Asynchronous: the server runs in this process's event loop.
async function curlOnce() {
  const file = path.join(profile.dir, 'curl.bin');
  const { stdout } = await promisify(execFile)('curl', [
    '-s',
    '-o',
    file,
    '-w',
    '%{time_total} %{size_download}',
    `http://127.0.0.1:${server.port}/big`,
  ]);
  const [seconds, size] = stdout.trim().split(' ').map(Number);
  if (size !== BYTES) throw new Error(`curl got ${size} bytes`);
  fs.rmSync(file);
  return seconds * 1000;
}

async function tabOnce(page, bar) {
  const before = new Set((await bar.evaluate("window.quillbeam.invoke('downloads_state')")).items.map((i) => i.id));
  const answers = [];
  const started = performance.now();
  await page.evaluate("document.getElementById('big').click()");
  let item = null;
  let seen = null; // when the list first showed it: the download itself started
  for (;;) {
    const t = performance.now();
    const state = await bar.evaluate("window.quillbeam.invoke('downloads_state')");
    answers.push(performance.now() - t);
    item = state.items.find((i) => !before.has(i.id));
    if (item && seen == null) seen = performance.now();
    if (item && item.state !== 'running') break;
    // Between looks at the list, the plain answer time of the tab bar's page.
    const e = performance.now();
    await bar.evaluate('1');
    answers.push(performance.now() - e);
  }
  const ms = performance.now() - started;
  if (item.state !== 'done' || fs.statSync(item.path).size !== BYTES) throw new Error(`tab download ended ${item.state}`);
  fs.rmSync(item.path);
  await bar.evaluate("window.quillbeam.invoke('downloads_clear')");
  return { ms, fromOfferMs: ms - (seen - started), answers };
}

const curl = [];
const tab = [];
const fromOffer = [];
const answers = [];
try {
  await wb.start({ attach: ['tabbar'] });
  const bar = wb.view('tabbar');
  const id = await bar.evaluate("window.quillbeam.invoke('tabs_new')");
  await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', ${JSON.stringify({ id, url: server.url('/') })})`);
  const page = await wb.page(server.url('/'), { timeout: 30_000 });
  await page.waitFor("document.readyState === 'complete' && !!document.getElementById('big')");
  for (let i = 0; i < RUNS; i++) {
    curl.push(await curlOnce());
    const run = await tabOnce(page, bar);
    tab.push(run.ms);
    fromOffer.push(run.fromOfferMs);
    answers.push(...run.answers);
    console.log(JSON.stringify({ run: i, curlMBps: mbps(curl.at(-1)), tabMBps: mbps(run.ms), fromOfferMBps: mbps(run.fromOfferMs) }));
  }
} finally {
  await wb.stop();
  profile.remove();
  await server.close();
}
const result = {
  runs: RUNS,
  mib: MIB,
  curlMBps: mbps(median(curl)),
  tabMBps: mbps(median(tab)),
  tabShareOfCurl: +(median(curl) / median(tab)).toFixed(3),
  // From the download's first appearance in the list: the click, the navigation and the
  // engine's hand-over left out.
  tabFromOfferMBps: mbps(median(fromOffer)),
  tabBarAnswerP50Ms: +percentile(answers, 50).toFixed(1),
  tabBarAnswerP99Ms: +percentile(answers, 99).toFixed(1),
  tabBarSamples: answers.length,
  all: { curlMs: curl, tabMs: tab, fromOfferMs: fromOffer },
};
fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(result, null, 2));
console.log(JSON.stringify(result, null, 2));
