// A restored outside page at start: the workbench restoring a workspace whose one tab is an
// outside web page, against Falkon and Chromium's app window opening the same page, side by
// side and interleaved in one run.
//
//   bench/run content_first.mjs [runs]        (default 5 of each)
//   QB_BENCH_BEFORE=/path/to/quillbeam-workbench bench/run content_first.mjs
//       also runs another build of the program (the one before a change) in the same rounds
//   QB_BENCH_EXP='{"NAME":"value"}' bench/run content_first.mjs
//       also runs this build with these variables in its environment (arm "exp")
//   QB_BENCH_ONLY=workbench,before bench/run content_first.mjs     only these arms
//   QB_BENCH_FIRST_START=1 bench/run content_first.mjs
//       also runs this build on a profile no run has ended on yet (arm "first": no picture)
//
// The page is served by the harness's test web (tests/e2e/lib/server.mjs) as
// http://shop.test:<port>/page; every browser maps *.test to loopback with the engine's
// host resolver rules. Per run, on a fresh profile each:
// - the page's load event from launch (navigation timing read over DevTools: timeOrigin +
//   loadEventEnd − the wall-clock time just before the spawn);
// - the workbench's window picture from the last run drawn (the program's own mark, with
//   QUILLBEAM_START_MARKS=1); each run starts from the files one ended run of this build left
//   (the window's state and picture), as a start after a day's work does;
// - the workbench's split of that time: the first zygote forked (the engine is up), the main
//   view's navigation start, each renderer forked (from /proc: start ticks against the
//   program's own), the tab bar's navigation start and load event, the tab bar drawn (its mark
//   "qb:first-snapshot-drawn"), the outside page's navigation start, response end and load;
// - memory 5 s after launch: the process tree's summed Pss, per process too, and the tree's
//   memory alone (lib/measure.mjs treeMemoryAlone): Pss moves with what else runs on the
//   machine, since library pages shared with other programs count as partly theirs.
// Falkon runs on a fresh HOME and XDG folders; as root, as every engine here, with
// QTWEBENGINE_DISABLE_SANDBOX=1 and --disable-gpu.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { Page } from '../tests/e2e/lib/page.mjs';
import { Profile, ROOT, Workbench, freePort } from '../tests/e2e/lib/program.mjs';
import { startTestServer } from '../tests/e2e/lib/server.mjs';
import { waitFor } from '../tests/e2e/lib/wait.mjs';
import { shownMainWindow } from '../tests/e2e/lib/x11.mjs';
import { ensureChromium, ensurePackagedProgram, median, mib, processTree, sleep, treeMemoryAlone, treePss } from './lib/measure.mjs';

const RUNS = Math.max(1, Number(process.argv[2] ?? 5));
const MEMORY_AT = 5_000;
const OUT = path.join(ROOT, 'build', 'bench', 'content_first.json');
const RESOLVER = '--host-resolver-rules=MAP *.test 127.0.0.1';
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

const epochOf = {
  mark: (name) => `(() => { const m = performance.getEntriesByName(${JSON.stringify(name)}, 'mark')[0]; return m ? performance.timeOrigin + m.startTime : null; })()`,
  nav: (field) => `(() => { const n = performance.getEntriesByType('navigation')[0]; return n && n.${field} > 0 ? performance.timeOrigin + n.${field} : null; })()`,
};

/** {startTick, cpuTicks, cmdline} of a live process, from /proc. */
function procInfo(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
    return { pid, startTick: Number(fields[19]), cpuTicks: Number(fields[11]) + Number(fields[12]), cmdline };
  } catch {
    return null;
  }
}

/**
 * The engine's processes below `root` with their fork time in ms after `root`'s own start
 * (10 ms steps) and the processor time each used so far: zygotes and renderers, oldest first.
 */
function engineProcesses(root) {
  const base = procInfo(root);
  const all = processTree(root).map(procInfo).filter(Boolean);
  const kind = (p) => /--type=([a-z-]+)/.exec(p.cmdline.join(' '))?.[1] ?? (p.pid === root ? 'browser' : path.basename(p.cmdline[0] ?? '?'));
  return all
    .map((p) => ({ pid: p.pid, kind: kind(p), forkedMs: (p.startTick - base.startTick) * TICK_MS, cpuMs: p.cpuTicks * TICK_MS }))
    .sort((a, b) => a.forkedMs - b.forkedMs);
}

function memoryOf(pid) {
  const memory = treePss(pid);
  const alone = treeMemoryAlone(pid);
  return {
    pssMiB: +mib(memory.kib).toFixed(1),
    aloneMiB: +mib(alone.kib).toFixed(1),
    aloneAnonMiB: +mib(alone.ownKib).toFixed(1),
    aloneFilesMiB: +mib(alone.filesKib).toFixed(1),
    processes: memory.processes.map((p) => ({ name: p.name, pssMiB: +mib(p.kib).toFixed(1) })),
  };
}

const workspaceOf = (pageUrl) => ({
  settings: { closeToTray: false },
  tabs: { web: [{ url: pageUrl, title: '' }], root: { tab: 'web:0' }, focus: 0 },
});
// What a run before leaves for the next start: the window's state and its picture.
const LAST_RUN_FILES = ['.window-state.json', '.window-picture'];

/**
 * One run of this build that ends the way a person ends it (closing the window, which ends
 * the program when it does not go to the tray), once its page has loaded and drawn; returns
 * the files it left for the next start. Each measured run starts from a copy of them, as a
 * start after a day's work does.
 */
async function lastRunFiles(pageUrl) {
  const profile = await Profile.create('bench-content-last-run');
  profile.writeConfig(workspaceOf(pageUrl));
  const wb = new Workbench(profile, 'bench-content-last-run', []);
  try {
    await wb.start({ attach: ['tabbar'] });
    await wb.view('tabbar').waitFor(epochOf.mark('qb:first-snapshot-drawn'), { timeout: 30_000 });
    const outside = await wb.page(pageUrl, { timeout: 30_000 });
    await outside.waitFor(epochOf.nav('loadEventEnd'), { timeout: 30_000 });
    await outside.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
    execFileSync('python3', [path.join(ROOT, 'tests', 'e2e', 'lib', 'close-window.py'), await shownMainWindow()]);
    await waitFor(() => wb.exitStatus, { timeout: 30_000, what: 'the last run ended' });
    return Object.fromEntries(LAST_RUN_FILES.map((name) => [name, fs.readFileSync(path.join(profile.configDir, name))]));
  } finally {
    await wb.stop();
    profile.remove();
  }
}

async function workbenchRun(i, pageUrl, binary, name, env = {}, { afterLastRun = true } = {}) {
  const profile = await Profile.create(`bench-content-${name}-${i}`);
  profile.writeConfig(workspaceOf(pageUrl));
  if (afterLastRun) for (const [file, bytes] of Object.entries(lastRun)) fs.writeFileSync(path.join(profile.configDir, file), bytes, { mode: 0o600 });
  const wb = new Workbench(profile, `bench-content-${name}`, [], { QUILLBEAM_START_MARKS: '1', ...env });
  if (binary) wb.binary = binary;
  const launch = Date.now();
  try {
    // Only the tab bar while the program starts: every DevTools session costs it a little.
    await wb.start({ attach: ['tabbar'] });
    const opts = { timeout: 30_000 };
    const bar = wb.view('tabbar');
    const barDrawn = await bar.waitFor(epochOf.mark('qb:first-snapshot-drawn'), opts);
    const outside = await wb.page(pageUrl, opts);
    const load = await outside.waitFor(epochOf.nav('loadEventEnd'), opts);
    const outsideStart = await outside.evaluate('performance.timeOrigin');
    const outsideResponse = await outside.waitFor(epochOf.nav('responseEnd'), opts);
    const barLoad = await bar.waitFor(epochOf.nav('loadEventEnd'), opts);
    const barStart = await bar.evaluate('performance.timeOrigin');
    const barResponse = await bar.waitFor(epochOf.nav('responseEnd'), opts);
    const barDomReady = await bar.waitFor(epochOf.nav('domContentLoadedEventEnd'), opts);
    const mainTarget = await wb.findTarget('quillbeam-app://workbench/index.html');
    const mainStart = mainTarget ? await (await wb.page(mainTarget.url)).evaluate('performance.timeOrigin') : null;
    await sleep(Math.max(0, launch + MEMORY_AT - Date.now()));
    const engine = engineProcesses(wb.pgid);
    const renderers = engine.filter((p) => p.kind === 'renderer');
    const pictureDrawn = /^start mark: window-picture-drawn (\d+)$/m.exec(fs.readFileSync(wb.logPath, 'utf8'))?.[1];
    return {
      launch,
      log: wb.logPath,
      loadMs: load - launch,
      barDrawnMs: barDrawn - launch,
      pictureDrawnMs: pictureDrawn ? Number(pictureDrawn) - launch : null,
      split: {
        engineUpMs: engine.find((p) => p.kind === 'zygote')?.forkedMs ?? null,
        mainStartMs: mainStart === null ? null : mainStart - launch,
        firstRendererForkedMs: renderers[0]?.forkedMs ?? null,
        barStartMs: barStart - launch,
        outsideStartMs: outsideStart - launch,
        secondRendererForkedMs: renderers[1]?.forkedMs ?? null,
        barResponseMs: barResponse - launch,
        barDomReadyMs: barDomReady - launch,
        barLoadMs: barLoad - launch,
        outsideResponseMs: outsideResponse - launch,
        barDrawnMs: barDrawn - launch,
        outsideLoadMs: load - launch,
      },
      engine,
      ...memoryOf(wb.pgid),
    };
  } finally {
    await wb.stop();
    profile.remove();
  }
}

/** Launches a browser, waits for its page of `pageUrl` over DevTools, reads the load event. */
async function browserRun({ name, command, args, env = {}, port, pageUrl, cleanup }) {
  const log = fs.openSync(path.join(os.tmpdir(), `qb-bench-${name}.log`), 'w');
  const launch = Date.now();
  const child = spawn(command, args, { detached: true, stdio: ['ignore', log, log], env: { ...process.env, ...env } });
  fs.closeSync(log);
  let page;
  try {
    const target = await waitFor(async () => {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      return list.find((t) => t.type === 'page' && t.url === pageUrl);
    }, { timeout: 30_000, what: `the ${name} page` });
    page = await Page.attach(port, target);
    const opts = { timeout: 30_000 };
    const load = await page.waitFor(epochOf.nav('loadEventEnd'), opts);
    const start = await page.evaluate('performance.timeOrigin');
    await sleep(Math.max(0, launch + MEMORY_AT - Date.now()));
    const engine = engineProcesses(child.pid);
    return {
      loadMs: load - launch,
      split: {
        engineUpMs: engine.find((p) => p.kind === 'zygote')?.forkedMs ?? null,
        navigationStartMs: start - launch,
        rendererForkedMs: engine.find((p) => p.kind === 'renderer')?.forkedMs ?? null,
        loadMs: load - launch,
      },
      engine,
      ...memoryOf(child.pid),
    };
  } finally {
    await page?.close();
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {}
    await waitFor(() => child.exitCode !== null || child.signalCode !== null, { timeout: 10_000, what: `${name} gone` }).catch(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
    });
    await sleep(300);
    cleanup?.();
  }
}

async function chromiumRun(i, binary, pageUrl) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), `qb-bench-chromium-${i}-`));
  const port = await freePort();
  return browserRun({
    name: 'chromium',
    command: binary,
    args: [
      '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--password-store=basic', RESOLVER, `--user-data-dir=${path.join(dir, 'profile')}`,
      `--remote-debugging-port=${port}`, `--app=${pageUrl}`,
    ],
    port,
    pageUrl,
    cleanup: () => fs.rmSync(dir, { recursive: true, force: true }),
  });
}

async function falkonRun(i, binary, pageUrl) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), `qb-bench-falkon-${i}-`));
  for (const sub of ['home', 'config', 'data', 'cache', 'state']) fs.mkdirSync(path.join(dir, sub));
  fs.mkdirSync(path.join(dir, 'runtime'), { mode: 0o700 });
  const port = await freePort();
  return browserRun({
    name: 'falkon',
    command: binary,
    args: [pageUrl],
    env: {
      HOME: path.join(dir, 'home'),
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CACHE_HOME: path.join(dir, 'cache'),
      XDG_STATE_HOME: path.join(dir, 'state'),
      XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu ${RESOLVER}`,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
    port,
    pageUrl,
    cleanup: () => fs.rmSync(dir, { recursive: true, force: true }),
  });
}

/** Debian's Falkon, installed the first time the bench needs it. */
const ensureFalkon = () => ensurePackagedProgram('falkon');

/** The median of the values that are not null, to one decimal; null when none is. */
function medianOfKnown(values) {
  const known = values.filter((v) => v !== null);
  return known.length ? +median(known).toFixed(1) : null;
}

/** Medians of every number in `runs[*].split` and of the top-level numbers named. */
function summary(runs, keys) {
  const out = Object.fromEntries(keys.map((k) => [k, medianOfKnown(runs.map((r) => r[k]))]));
  out.split = Object.fromEntries(Object.keys(runs[0].split).map((k) => [k, medianOfKnown(runs.map((r) => r.split[k]))]));
  return out;
}

const chromium = ensureChromium();
const falkon = ensureFalkon();
const before = process.env.QB_BENCH_BEFORE;
if (before && !fs.existsSync(before)) throw new Error(`${before} is missing`);
const server = await startTestServer();
const pageUrl = server.url('shop', '/page');
const lastRun = await lastRunFiles(pageUrl);

const allArms = [
  { name: 'workbench', run: (i) => workbenchRun(i, pageUrl, null, 'now') },
  ...(process.env.QB_BENCH_FIRST_START ? [{ name: 'first', run: (i) => workbenchRun(i, pageUrl, null, 'first', {}, { afterLastRun: false }) }] : []),
  ...(process.env.QB_BENCH_EXP ? [{ name: 'exp', run: (i) => workbenchRun(i, pageUrl, null, 'exp', JSON.parse(process.env.QB_BENCH_EXP)) }] : []),
  ...(before ? [{ name: 'before', run: (i) => workbenchRun(i, pageUrl, before, 'before') }] : []),
  { name: 'falkon', run: (i) => falkonRun(i, falkon.binary, pageUrl) },
  { name: 'chromium', run: (i) => chromiumRun(i, chromium.binary, pageUrl) },
];
// QB_BENCH_ONLY=workbench,falkon: only these arms (to look at one program's split).
const only = process.env.QB_BENCH_ONLY?.split(',');
const arms = only ? allArms.filter((a) => only.includes(a.name)) : allArms;
const results = Object.fromEntries(arms.map((a) => [a.name, []]));
const load = [];
try {
  // Interleaved, each round in another order, so a slow patch of the machine hits all alike.
  for (let i = 0; i < RUNS; i++) {
    load.push(os.loadavg()[0]);
    for (let k = 0; k < arms.length; k++) {
      const arm = arms[(i + k) % arms.length];
      const r = await arm.run(i);
      results[arm.name].push(r);
      console.error(`run ${i + 1}/${RUNS} ${arm.name}: load ${r.loadMs.toFixed(0)} ms${r.barDrawnMs ? `, bar drawn ${r.barDrawnMs.toFixed(0)} ms` : ''}, ${r.pssMiB.toFixed(0)} MiB`);
    }
  }
  load.push(os.loadavg()[0]);
} finally {
  await server.close();
}

const medians = {};
for (const arm of arms) medians[arm.name] = summary(results[arm.name], !['falkon', 'chromium'].includes(arm.name) ? ['loadMs', 'barDrawnMs', 'pictureDrawnMs', 'pssMiB', 'aloneMiB', 'aloneAnonMiB', 'aloneFilesMiB'] : ['loadMs', 'pssMiB', 'aloneMiB', 'aloneAnonMiB', 'aloneFilesMiB']);
const w = medians.workbench ?? {};
const f = medians.falkon ?? {};
const result = {
  machine: { cpus: os.cpus().length, cpu: os.cpus()[0]?.model, memoryMiB: Math.round(os.totalmem() / 2 ** 20), loadAverage1m: load.map((l) => +l.toFixed(2)) },
  runs: RUNS,
  page: pageUrl,
  versions: { chromium: chromium.version, falkon: falkon.version },
  ratios: {
    loadVsFalkon: +(w.loadMs / f.loadMs).toFixed(2),
    barDrawnVsFalkonLoad: +(w.barDrawnMs / f.loadMs).toFixed(2),
    pictureDrawnVsFalkonLoad: +(w.pictureDrawnMs / f.loadMs).toFixed(2),
    pssVsFalkon: +(w.pssMiB / f.pssMiB).toFixed(2),
    aloneVsFalkon: +(w.aloneMiB / f.aloneMiB).toFixed(2),
  },
  goals: { loadVsFalkon: 0.6, barDrawnVsFalkonLoad: 0.4, pictureDrawnVsFalkonLoad: 0.4, pssVsFalkon: 1 },
  median: medians,
  all: results,
};
fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(result, null, 2) + '\n');

const names = arms.map((a) => a.name);
const cell = (v) => String(v ?? '—').padStart(11);
const row = (what, values, note = '') => console.log(`${what.padEnd(38)}${values.map(cell).join('')}   ${note}`);
console.log(`\nrestored outside page at start, median of ${RUNS} runs (${result.machine.cpus} cores, load ${result.machine.loadAverage1m.join(' → ')})`);
row('', names);
row('engine up, first zygote (ms)', names.map((n) => medians[n].split.engineUpMs));
row('main view navigation starts (ms)', names.map((n) => medians[n].split.mainStartMs));
row('first renderer forked (ms)', names.map((n) => medians[n].split.firstRendererForkedMs ?? medians[n].split.rendererForkedMs));
row('tab bar navigation starts (ms)', names.map((n) => medians[n].split.barStartMs));
row('outside navigation starts (ms)', names.map((n) => medians[n].split.outsideStartMs ?? medians[n].split.navigationStartMs));
row('second renderer forked (ms)', names.map((n) => medians[n].split.secondRendererForkedMs));
row('tab bar document received (ms)', names.map((n) => medians[n].split.barResponseMs));
row('tab bar DOM ready (ms)', names.map((n) => medians[n].split.barDomReadyMs));
row('tab bar load event (ms)', names.map((n) => medians[n].split.barLoadMs));
row('outside response end (ms)', names.map((n) => medians[n].split.outsideResponseMs));
row('window picture drawn (ms)', names.map((n) => medians[n].pictureDrawnMs), `≤ 0.4 × Falkon's load: ${result.ratios.pictureDrawnVsFalkonLoad}`);
row('tab bar drawn (ms)', names.map((n) => medians[n].barDrawnMs), `≤ 0.4 × Falkon's load: ${result.ratios.barDrawnVsFalkonLoad}`);
row('page load event (ms)', names.map((n) => medians[n].loadMs), `≤ 0.6 × Falkon: ${result.ratios.loadVsFalkon}`);
row('process tree Pss at 5 s (MiB)', names.map((n) => medians[n].pssMiB), `≤ Falkon: ${result.ratios.pssVsFalkon}`);
row('  tree alone at 5 s (MiB)', names.map((n) => medians[n].aloneMiB), `≤ Falkon: ${result.ratios.aloneVsFalkon}`);
row('    anonymous and shared memory', names.map((n) => medians[n].aloneAnonMiB));
row('    mapped files, each once', names.map((n) => medians[n].aloneFilesMiB));
console.log(`\n${path.relative(process.cwd(), OUT)}`);
