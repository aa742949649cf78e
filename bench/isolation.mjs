// What running outside pages in renderers of their own costs and buys, with isolation on and
// off (the engine's "--disable-site-isolation-trials") in the same run, interleaved:
//
//   bench/run isolation.mjs [runs]        (default 3 of each)
//
// Per run, on a fresh profile whose stored workspace has two outside tabs side by side:
// - tab bar drawn and first outside page loaded, from launch;
// - memory: the summed Pss of the program and all its descendants once both pages loaded
//   and 5 s have passed, and the number of renderer processes;
// - the tab bar's answer time (one DevTools evaluation) while one outside page runs a busy
//   script, p50 and p99 over 100 evaluations.
import path from 'node:path';
import fs from 'node:fs';
import { Profile, ROOT, Workbench } from '../tests/e2e/lib/program.mjs';
import { renderersOf } from '../tests/e2e/lib/processes.mjs';
import { startTestServer } from '../tests/e2e/lib/server.mjs';

import { median, mib, percentile, sleep, treePss } from './lib/measure.mjs';

const RUNS = Math.max(1, Number(process.argv[2] ?? 3));
const OUT = path.join(ROOT, 'build', 'bench', 'isolation.json');
const SETTLE_MS = 5_000;
const SAMPLES = 100;

const loadedAt = `(() => { const n = performance.getEntriesByType('navigation')[0]; return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : null; })()`;
const drawnAt = `(() => { const m = performance.getEntriesByName('qb:first-snapshot-drawn', 'mark')[0]; return m ? performance.timeOrigin + m.startTime : null; })()`;

async function oneRun(isolated, server, i) {
  const urls = [server.url('shop', '/page'), server.url('other', '/second')];
  const profile = await Profile.create(`bench-isolation-${i}`);
  profile.writeConfig({
    tabs: {
      web: urls.map((url) => ({ url, title: '' })),
      root: { dir: 'row', ratio: 0.5, a: { tab: 'web:0' }, b: { tab: 'web:1' } },
      focus: 0,
    },
  });
  const wb = new Workbench(profile, 'bench-isolation', [], {}, isolated ? '' : '--disable-site-isolation-trials');
  const launch = Date.now();
  try {
    await wb.start({ attach: ['tabbar'] });
    const bar = wb.view('tabbar');
    const opts = { timeout: 30_000 };
    const barDrawn = await bar.waitFor(drawnAt, opts);
    const pages = await Promise.all(urls.map((url) => wb.page(url, opts)));
    const loads = await Promise.all(pages.map((page) => page.waitFor(loadedAt, opts)));
    await sleep(Math.max(0, Math.max(...loads) + SETTLE_MS - Date.now()));
    const memory = treePss(wb.pgid);
    const renderers = renderersOf(wb.pgid).length;

    // One outside page busy for long enough to take every sample.
    await pages[0].evaluate('setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); }, 0), 0');
    const answers = [];
    for (let n = 0; n < SAMPLES; n++) {
      const started = performance.now();
      // An isolated tab bar answers in milliseconds; without isolation it waits for the script.
      const answered = await Promise.race([bar.evaluate('1').then(() => true), sleep(2_000).then(() => false)]);
      answers.push(answered ? performance.now() - started : 2_000);
      if (!answered) break; // the renderer is held: the rest would say the same
    }
    return {
      isolated,
      barDrawnMs: barDrawn - launch,
      firstOutsidePageMs: Math.min(...loads) - launch,
      pssMiB: +mib(memory.kib).toFixed(1),
      renderers,
      busyAnswerP50Ms: +percentile(answers, 50).toFixed(1),
      busyAnswerP99Ms: +percentile(answers, 99).toFixed(1),
    };
  } finally {
    await wb.stop();
    profile.remove();
  }
}

function summary(runs) {
  const keys = ['barDrawnMs', 'firstOutsidePageMs', 'pssMiB', 'renderers', 'busyAnswerP50Ms', 'busyAnswerP99Ms'];
  return Object.fromEntries(keys.map((k) => [k, +median(runs.map((r) => r[k])).toFixed(1)]));
}

const server = await startTestServer();
const on = [];
const off = [];
try {
  // Interleaved, so a slow patch of the machine hits both alike.
  for (let i = 0; i < RUNS; i++) {
    on.push(await oneRun(true, server, i));
    off.push(await oneRun(false, server, i));
    console.log(JSON.stringify(on.at(-1)));
    console.log(JSON.stringify(off.at(-1)));
  }
} finally {
  await server.close();
}
const result = { runs: RUNS, isolated: summary(on), shared: summary(off), all: { on, off } };
result.cost = {
  pssMiB: +(result.isolated.pssMiB - result.shared.pssMiB).toFixed(1),
  firstOutsidePageMs: +(result.isolated.firstOutsidePageMs - result.shared.firstOutsidePageMs).toFixed(1),
  barDrawnMs: +(result.isolated.barDrawnMs - result.shared.barDrawnMs).toFixed(1),
};
fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(result, null, 2));
console.log(JSON.stringify({ isolated: result.isolated, shared: result.shared, cost: result.cost }, null, 2));
