// A seeded random walk of what a user does with the real program, connected to the demo site:
// open, close, navigate, select, split by drag and drop, merge, move dividers, change the
// theme, disconnect and connect again, and the sidecar killed now and then. Between rounds the
// workspace goes back to the back office alone, and the memory of the whole process tree is
// sampled there, each page's garbage collected first: after warm-up it stays flat. No crash,
// no page exception, no log line the walk did not cause on purpose.
//   QB_SOAK_SECONDS=600 QB_SEED=1 tests/e2e/run tests/e2e/soak.test.mjs   (60 s by default)
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { APP_ID, liveProcesses } from './lib/program.mjs';
import { findSidecar, isSidecar } from './lib/processes.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { useTestServer } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { seededRandom } from '../reliability/random.mjs';

const SECONDS = Number(process.env.QB_SOAK_SECONDS ?? 60);
const SEED = Number(process.env.QB_SEED ?? Date.now() % 1_000_000);
const ACTIONS_PER_ROUND = 12;

/**
 * Resident memory of every process in the group (program, engine helpers, renderers, sidecar),
 * KiB: the total, the sidecar's share and its pid, and, for a report, each kind's
 * ("renderer 3" is three renderers' sum).
 */
function treeRss(pgid) {
  let total = 0;
  const sidecar = { pid: 0, kib: 0 };
  const kinds = {};
  for (const p of liveProcesses().filter((q) => q.pgrp === pgid)) {
    try {
      const kib = Number(/^VmRSS:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${p.pid}/status`, 'utf8'))?.[1] ?? 0);
      const cmdline = fs.readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0');
      const type = /--type=([a-z-]+)/.exec(cmdline.join(' '))?.[1] ?? p.comm;
      if (isSidecar(cmdline)) Object.assign(sidecar, { pid: p.pid, kib });
      total += kib;
      kinds[type] = kinds[type] ?? { kib: 0, n: 0 };
      kinds[type].kib += kib;
      kinds[type].n += 1;
    } catch {}
  }
  const parts = Object.entries(kinds).map(([type, k]) => `${type} ${k.n}: ${Math.round(k.kib / 1024)}`);
  return { total, sidecar, parts: parts.join(', ') };
}

// One user action in the tab bar page; `step` comes from the seeded generator.
const ACTION = `async (step, urls) => {
  const q = window.quillbeam;
  const s = await q.invoke('tabs_state');
  const web = s.tabs.filter((t) => t.kind === 'web');
  const pick = (list) => list[step.n % list.length];
  const pane = pick(s.panes).pane;
  // A closing page may ask first (its beforeunload), so a tab goes a moment after the call.
  const gone = async (id) => {
    while ((await q.invoke('tabs_state')).tabs.some((t) => t.id === id)) await new Promise((r) => requestAnimationFrame(r));
  };
  switch (step.kind) {
    case 'open': {
      if (web.length >= 6) return 'full';
      const id = await q.invoke('tabs_new');
      await q.invoke('tabs_navigate', { id, url: pick(urls) });
      return 'opened';
    }
    case 'navigate':
      if (!web.length) return 'none';
      await q.invoke('tabs_navigate', { id: pick(web).id, url: urls[(step.n + 1) % urls.length] });
      return 'navigated';
    case 'select':
      await q.invoke('tabs_select', { id: pick(s.tabs).id });
      return 'selected';
    case 'close':
      if (!web.length) return 'none';
      await q.invoke('tabs_close', { id: pick(web).id });
      await gone(pick(web).id);
      return 'closed';
    case 'split':
      if (!web.length || s.panes.length >= 4) return 'none';
      await q.invoke('tabs_drag_start', { id: pick(web).id, kind: 'tab' });
      return (await q.invoke('tabs_drop', { pane, zone: ['left', 'right', 'top', 'bottom', 'center'][step.n % 5] })) ? 'split' : 'refused';
    case 'merge':
      if (s.panes.length < 2) return 'none';
      await q.invoke('tabs_drop_bar', { id: pick(s.panes).tab, index: step.n % 4 });
      return 'merged';
    case 'resize':
      if (!s.dividers.length) return 'none';
      await q.invoke('tabs_set_ratio', { id: pick(s.dividers).id, ratio: step.ratio, save: step.n % 2 === 0 });
      return 'resized';
    case 'theme':
      await q.invoke('bridge_settings', { patch: { theme: ['light', 'dark', 'system'][step.n % 3] } });
      return 'theme';
  }
  return 'unknown';
}`;

/**
 * Collects the garbage of every page at rest (the workbench's own pages, which share one
 * renderer, and the back office): a renderer frees its heap only when it next collects,
 * and when that is depends on what it did last, not on what it still holds.
 */
async function collectGarbage(wb) {
  for (const target of await wb.targets()) {
    const page = await wb.page((t) => t.id === target.id);
    await page.collectGarbage();
  }
}

// Back to the back office alone: every web tab closed, one pane.
const RESET = `(async () => {
  const q = window.quillbeam;
  for (const t of (await q.invoke('tabs_state')).tabs) if (t.kind === 'web') await q.invoke('tabs_close', { id: t.id });
  // Each goes once its page has agreed (a page may ask first).
  while ((await q.invoke('tabs_state')).tabs.some((t) => t.kind === 'web')) await new Promise((r) => requestAnimationFrame(r));
  await q.invoke('tabs_select', { id: 'main' });
  return (await q.invoke('tabs_state')).panes.length;
})()`;

describe('soak: a random walk of user actions', { timeout: SECONDS * 1000 * 3 + 180_000 }, () => {
  const site = useDemoSite();
  const web = useTestServer();
  const run = useConnectedWorkbench(site, 'soak');

  test(`${SECONDS} s of random actions (seed ${SEED}): no crash, no unexpected log line, memory flat`, async (t) => {
    const { wb } = run;
    const random = seededRandom(SEED);
    const main = wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    const bar = await wb.tabbar();
    const urls = ['/page', '/second', '/', '/links'].flatMap((p) => ['shop', 'other'].map((host) => web.server.url(host, p)));
    const counts = {};
    const samples = [];
    const sidecars = [];
    const breakdowns = [];
    let actions = 0;
    let sidecarKills = 0;
    let reconnects = 0;
    let lastKill = 0;
    const ends = Date.now() + SECONDS * 1000;

    while (Date.now() < ends) {
      for (let i = 0; i < ACTIONS_PER_ROUND; i++) {
        const roll = random.next();
        // A sidecar that ran a minute is started again after 1 s; one killed sooner waits
        // out a pause that doubles with every quick end, which is not what this walk is about.
        if (roll < 0.03 && Date.now() - lastKill > 65_000) {
          // The sidecar killed: it comes back by itself, and the back office with it.
          const sidecar = await findSidecar(wb.pgid);
          process.kill(sidecar.pid, 'SIGKILL');
          await waitFor(async () => (await findSidecar(wb.pgid)).pid !== sidecar.pid, { timeout: 45_000, what: 'the sidecar back' });
          sidecarKills += 1;
          lastKill = Date.now();
        } else if (roll < 0.05) {
          await waitForBackOffice(main, site.current, { timeout: 30_000 });
          // The page is replaced while the call runs, so its answer is not awaited.
          await main.evaluate(`window.quillbeam.invoke('bridge_disconnect').catch(() => {}); true`);
          const { code } = await site.current.newCode();
          await main.waitFor(`location.href.startsWith('quillbeam-app:') && document.querySelector('h1')?.textContent === '连接你的网站'`, {
            timeout: 20_000,
            what: 'the connect screen',
          });
          await main.evaluate(`window.quillbeam.invoke('connect_site', { site: ${JSON.stringify(site.current.origin)}, code: ${JSON.stringify(code)} })`);
          // Entering sends this very page to the back office, so the call is not awaited here:
          // its page may be gone before the answer comes. The back office showing is the answer.
          await main.evaluate(`window.quillbeam.invoke('enter_site', {}); true`);
          await waitForBackOffice(main, site.current, { timeout: 30_000 });
          reconnects += 1;
        } else {
          const step = {
            kind: random.pick(['open', 'open', 'navigate', 'select', 'close', 'split', 'split', 'merge', 'resize', 'theme']),
            n: random.int(0, 10_000),
            ratio: 0.15 + random.next() * 0.7,
          };
          const outcome = await bar.evaluate(`(${ACTION})(${JSON.stringify(step)}, ${JSON.stringify(urls)})`);
          counts[outcome] = (counts[outcome] ?? 0) + 1;
        }
        actions += 1;
        wb.assertRunning();
      }
      assert.equal(await bar.evaluate(RESET), 1);
      // Renderers of closed tabs gone: the count of processes settles before the sample.
      let last = -1;
      await waitFor(() => {
        const n = liveProcesses().filter((p) => p.pgrp === wb.pgid).length;
        const settled = n === last;
        last = n;
        return settled;
      }, { interval: 500, timeout: 20_000, what: 'the process tree settled' });
      await collectGarbage(wb);
      const rss = treeRss(wb.pgid);
      samples.push(rss.total);
      sidecars.push(rss.sidecar);
      breakdowns.push(rss.parts);
    }

    wb.assertNoPageErrors();
    const log = fs.readFileSync(path.join(wb.profile.dir, 'state', APP_ID, 'logs', 'workbench.log'), 'utf8');
    const unexpected = log
      .split('\n')
      .filter(Boolean)
      .filter((line) => !/本机后台进程被信号 9 结束了|本机后台进程没有收到网站设置/.test(line));
    assert.deepEqual(unexpected, [], 'log lines the walk did not cause');

    // Growth after warm-up: the rest of the tree against its lowest sample, the sidecar against
    // its lowest sample of the same process. A sidecar killed by the walk starts again from
    // nothing and takes rounds to come back to its working size; its fresh start is not the
    // tree shrinking, and counting it as such added its whole size (about 20 MiB) to the growth.
    const from = Math.floor(samples.length / 3);
    const warm = samples.slice(from);
    const last = samples.length - 1;
    const rests = samples.map((total, i) => total - sidecars[i].kib);
    let growth = 0;
    if (warm.length > 1) {
      const restGrowth = rests[last] - Math.min(...rests.slice(from));
      const sameSidecar = sidecars.slice(from).filter((s) => s.pid === sidecars[last].pid).map((s) => s.kib);
      growth = restGrowth + sidecars[last].kib - Math.min(...sameSidecar);
    }
    const report = `soak: ${SECONDS} s, seed ${SEED}, ${actions} actions ${JSON.stringify(counts)}, ` +
      `${sidecarKills} sidecar kills, ${reconnects} reconnects, ${samples.length} samples (MiB): ` +
      samples.map((k) => Math.round(k / 1024)).join(' ') + `, growth after warm-up ${Math.round(growth / 1024)} MiB; ` +
      `by process kind (MiB) at the lowest after warm-up: ${breakdowns[samples.indexOf(Math.min(...warm))]}; ` +
      `at the end: ${breakdowns[breakdowns.length - 1]}`;
    t.diagnostic(report);
    console.log(`# ${report}`);
    assert.ok(samples.length >= 2, 'at least two rounds');
    // Flat: after warm-up the tree at rest grows by less than 10 % (at least 40 MiB of slack).
    assert.ok(growth < Math.max(40 * 1024, warm[0] * 0.1), report);
  });
});
