// Cold start of the workbench, measured from outside like a user would feel it, with
// Debian's Chromium opening the same tab bar page in app mode as the yardstick.
//
//   bench/run startup.mjs [runs]        (default 5 runs of each)
//
// Per run, on a fresh profile:
// - tab bar drawn: launch → the tab bar's mark "qb:first-snapshot-drawn" (the first host
//   snapshot has reached the screen);
// - all own pages loaded: launch → the latest load event of the fixed pages made at start (main, tab bar, strip, overlay);
// - tab bar first paint and load event, the figures Chromium can be compared on;
// - memory: the summed Pss of the program and all its descendants, 5 s after launch.
// Times are epoch based: performance.timeOrigin + the page's own time − the launch time.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { Page } from '../tests/e2e/lib/page.mjs';
import { START_PAGES, Profile, ROOT, Workbench, freePort } from '../tests/e2e/lib/program.mjs';
import { waitFor } from '../tests/e2e/lib/wait.mjs';
import { ensureChromium, median, mib, serveDir, sleep, treePss } from './lib/measure.mjs';

const RUNS = Math.max(5, Number(process.argv[2] ?? 5));
const MEMORY_AT = 5_000;
const OUT = path.join(ROOT, 'build', 'bench', 'startup.json');

/** Epoch time of a page's paint entry, mark or navigation moment, once it exists. */
const epochOf = {
  mark: (name) => `(() => { const m = performance.getEntriesByName(${JSON.stringify(name)}, 'mark')[0]; return m ? performance.timeOrigin + m.startTime : null; })()`,
  paint: (name) => `(() => { const p = performance.getEntriesByType('paint').find((e) => e.name === ${JSON.stringify(name)}); return p ? performance.timeOrigin + p.startTime : null; })()`,
  load: `(() => { const n = performance.getEntriesByType('navigation')[0]; return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : null; })()`,
};

async function workbenchRun(i) {
  const profile = await Profile.create(`bench-startup-${i}`);
  const wb = new Workbench(profile, 'bench-startup', []);
  // The harness makes the profile folders and picks a port before it spawns: a few ms.
  const launch = Date.now();
  try {
    // Only the tab bar is attached while the program starts: every DevTools session costs the
    // program a little work. The pages keep their timings, so the others are read afterwards.
    await wb.start({ attach: ['tabbar'] });
    const bar = wb.view('tabbar');
    const opts = { timeout: 30_000 };
    const barDrawn = await bar.waitFor(epochOf.mark('qb:first-snapshot-drawn'), opts);
    await wb.attachFixed();
    const barPaint = await bar.waitFor(epochOf.paint('first-paint'), opts);
    const barLoad = await bar.waitFor(epochOf.load, opts);
    // Where the time goes: when the first view (main) and the tab bar began to load, and
    // when the tab bar's document was parsed.
    const started = async (label) => (await wb.view(label).evaluate('performance.timeOrigin')) - launch;
    const mainStartMs = await started('main');
    const barStartMs = await started('tabbar');
    const barDomReadyMs =
      (await bar.evaluate(`performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd`)) - launch;
    const loads = {};
    for (const label of START_PAGES) loads[label] = (await wb.view(label).waitFor(epochOf.load, opts)) - launch;
    await sleep(Math.max(0, launch + MEMORY_AT - Date.now()));
    const memory = treePss(wb.pgid);
    return {
      barDrawnMs: barDrawn - launch,
      allLoadedMs: Math.max(...Object.values(loads)),
      barFirstPaintMs: barPaint - launch,
      barLoadMs: barLoad - launch,
      mainStartMs,
      barStartMs,
      barDomReadyMs,
      slowestPage: Object.entries(loads).sort((a, b) => b[1] - a[1])[0][0],
      pssMiB: mib(memory.kib),
      processes: memory.processes.map((p) => ({ name: p.name, pssMiB: +mib(p.kib).toFixed(1) })),
    };
  } finally {
    await wb.stop();
    profile.remove();
  }
}

async function chromiumRun(i, binary, pageUrl) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), `qb-bench-chromium-${i}-`));
  const port = await freePort();
  const log = fs.openSync(path.join(dir, 'chromium.log'), 'w');
  const args = [
    '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--password-store=basic', `--user-data-dir=${path.join(dir, 'profile')}`,
    `--remote-debugging-port=${port}`, `--app=${pageUrl}`,
  ];
  const launch = Date.now();
  const child = spawn(binary, args, { detached: true, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  let page;
  try {
    const target = await waitFor(async () => {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      return list.find((t) => t.type === 'page' && t.url.startsWith(pageUrl.split('#')[0]));
    }, { timeout: 30_000, what: 'the Chromium page' });
    page = await Page.attach(port, target);
    const opts = { timeout: 30_000 };
    const paint = await page.waitFor(epochOf.paint('first-paint'), opts);
    const load = await page.waitFor(epochOf.load, opts);
    await sleep(Math.max(0, launch + MEMORY_AT - Date.now()));
    const memory = treePss(child.pid);
    return {
      firstPaintMs: paint - launch,
      loadMs: load - launch,
      pssMiB: mib(memory.kib),
      processes: memory.processes.map((p) => ({ name: p.name, pssMiB: +mib(p.kib).toFixed(1) })),
    };
  } finally {
    await page?.close();
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {}
    await waitFor(() => child.exitCode !== null || child.signalCode !== null, { timeout: 10_000, what: 'Chromium gone' }).catch(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
    });
    await sleep(300);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function summary(runs, keys) {
  return Object.fromEntries(keys.map((k) => [k, +median(runs.map((r) => r[k])).toFixed(1)]));
}

const chromium = ensureChromium();
const dist = path.join(ROOT, 'ui', 'dist');
if (!fs.existsSync(path.join(dist, 'index.html'))) throw new Error(`${dist}/index.html is missing: run scripts/build first`);
const server = await serveDir(dist);
const pageUrl = `http://127.0.0.1:${server.port}/index.html#/tabs`;

const ours = [];
const theirs = [];
try {
  // Interleaved, so a slow patch of the machine hits both alike.
  for (let i = 0; i < RUNS; i++) {
    ours.push(await workbenchRun(i));
    theirs.push(await chromiumRun(i, chromium.binary, pageUrl));
    const o = ours.at(-1);
    const t = theirs.at(-1);
    console.error(
      `run ${i + 1}/${RUNS}: workbench bar drawn ${o.barDrawnMs.toFixed(0)} ms, all loaded ${o.allLoadedMs.toFixed(0)} ms, ${o.pssMiB.toFixed(0)} MiB; ` +
        `chromium load ${t.loadMs.toFixed(0)} ms, ${t.pssMiB.toFixed(0)} MiB`,
    );
  }
} finally {
  await server.close();
}

const result = {
  machine: { cpus: os.cpus().length, cpu: os.cpus()[0]?.model, memoryMiB: Math.round(os.totalmem() / 2 ** 20), display: process.env.DISPLAY },
  runs: RUNS,
  goals: { barDrawnMs: 1000, pssMiB: 290 },
  workbench: { median: summary(ours, ['barDrawnMs', 'allLoadedMs', 'barFirstPaintMs', 'barLoadMs', 'mainStartMs', 'barStartMs', 'barDomReadyMs', 'pssMiB']), runs: ours },
  chromium: { version: chromium.version, page: pageUrl, median: summary(theirs, ['firstPaintMs', 'loadMs', 'pssMiB']), runs: theirs },
};
fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(result, null, 2) + '\n');

const w = result.workbench.median;
const c = result.chromium.median;
const row = (what, a, b, goal = '') => console.log(`${what.padEnd(34)}${String(a).padStart(12)}${String(b).padStart(12)}   ${goal}`);
console.log(`\ncold start, median of ${RUNS} runs (${result.machine.cpus} cores)`);
row('', 'workbench', 'chromium');
row('first view starts loading (ms)', w.mainStartMs, '—');
row('tab bar view starts loading (ms)', w.barStartMs, '—');
row('tab bar DOM ready (ms)', w.barDomReadyMs, '—');
row('first paint of #/tabs (ms)', w.barFirstPaintMs, c.firstPaintMs);
row('load event of #/tabs (ms)', w.barLoadMs, c.loadMs);
row('tab bar drawn, first snapshot (ms)', w.barDrawnMs, '—', `goal ≤ 1000: ${w.barDrawnMs <= 1000 ? 'met' : 'NOT met'}`);
row('own pages of the start loaded (ms)', w.allLoadedMs, '—');
row('process tree Pss at 5 s (MiB)', w.pssMiB, c.pssMiB, `goal < 290: ${w.pssMiB < 290 ? 'met' : 'NOT met'}`);
console.log(`\n${path.relative(process.cwd(), OUT)}`);
