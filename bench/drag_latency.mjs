// How quickly a drag answers the hand, on the built program.
//
//   bench/run drag_latency.mjs [moves]      (default 500)
//
// 1. Pointer relay: while a tab drag is in progress, the tab bar page sends
//    `tabs_drag_pointer` and the overlay page hears "tabs-pointer". Each send is
//    time-stamped in the bar right before the call, each arrival in the overlay by a
//    listener of its own (both epoch based: performance.timeOrigin + performance.now()).
// 2. The same path from real input: mouse moves dispatched into the bar (which holds the
//    pointer capture), time-stamped by the bar when the pointermove event reaches it; this
//    includes the bar's wait for the next animation frame (it sends at most one position
//    per frame, so moves in between are replaced, never delivered).
// 3. Frames during a live divider resize (~3 s of pointer moves into the divider page):
//    requestAnimationFrame callbacks per second and the longest gap between two frames in
//    the overlay and divider pages, and long tasks (> 50 ms) reported by the engine.
import fs from 'node:fs';
import path from 'node:path';
import { Pointer, startTabDrag } from '../tests/e2e/lib/pointer.mjs';
import { ROOT, startWorkbench } from '../tests/e2e/lib/program.mjs';
import { waitFor } from '../tests/e2e/lib/wait.mjs';
import { median, percentile, sleep } from './lib/measure.mjs';

const MOVES = Math.max(100, Number(process.argv[2] ?? 500));
const RESIZE_MS = 3_000;
const OUT = path.join(ROOT, 'build', 'bench', 'drag_latency.json');
const GOAL_P99 = 8;

const stats = (values) => ({
  n: values.length,
  p50: +percentile(values, 50).toFixed(2),
  p99: +percentile(values, 99).toFixed(2),
  max: +Math.max(...values).toFixed(2),
});

/** In a page: start recording "tabs-pointer" arrivals as [x, y, epoch ms]. */
const RECORD_ARRIVALS = `(async () => {
  window.__arrivals = [];
  if (!window.__relayEar) {
    window.__relayEar = await window.quillbeam.listen('tabs-pointer', (p) =>
      window.__arrivals.push([p.x, p.y, performance.timeOrigin + performance.now()]));
  }
  return true;
})()`;

/** In a page: count animation frames and long tasks from now on. */
const RECORD_FRAMES = `(() => {
  window.__frames = [];
  window.__longTasks = [];
  window.__longTaskSupported = PerformanceObserver.supportedEntryTypes.includes('longtask');
  if (!window.__frameLoop) {
    window.__frameLoop = true;
    const tick = () => { window.__frames.push(performance.timeOrigin + performance.now()); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    if (window.__longTaskSupported)
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longTasks.push([performance.timeOrigin + e.startTime, e.duration]);
      }).observe({ type: 'longtask' });
  }
  return window.__longTaskSupported;
})()`;

const wb = await startWorkbench({ name: 'bench-drag' });
const result = { moves: MOVES, goals: { relayP99Ms: GOAL_P99, longTaskMs: 50 } };
try {
  const bar = await wb.tabbar();
  const overlay = wb.view('overlay');
  const invoke = (cmd, args) => bar.evaluate(`window.quillbeam.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})`);
  // Two panes side by side (a start page on the right), so there is a divider to drag.
  const id = await invoke('tabs_new');
  await invoke('tabs_drag_start', { id, kind: 'tab' });
  await invoke('tabs_drop', { pane: 1, zone: 'right' });
  await wb.waitForSnapshot((s) => s.panes.length === 2 && s.drag === null);

  // ---- 1. relay: bar → host → overlay -------------------------------------------------
  const pointer = await startTabDrag(wb, 'main');
  await pointer.move(300, 400, { steps: 2 });
  await overlay.evaluate(RECORD_ARRIVALS);
  await sleep(200);
  await overlay.evaluate('window.__arrivals = []');
  // One report per frame, as the bar sends them; x tells the reports apart.
  const sent = await bar.evaluate(`(async () => {
    const sent = [];
    for (let i = 0; i < ${MOVES}; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      const x = 100 + i, y = 300 + (i % 200);
      sent.push([x, performance.timeOrigin + performance.now()]);
      window.quillbeam.invoke('tabs_drag_pointer', { phase: 'move', x, y }).catch(() => {});
    }
    return sent;
  })()`);
  await waitFor(async () => (await overlay.evaluate('window.__arrivals.length')) >= MOVES, { timeout: 10_000, what: 'every report' }).catch(() => {});
  const arrivals = new Map((await overlay.evaluate('window.__arrivals')).map(([x, , t]) => [x, t]));
  const relay = sent.filter(([x]) => arrivals.has(x)).map(([x, t]) => arrivals.get(x) - t);
  result.relay = { ...stats(relay), lost: sent.length - relay.length };

  // ---- 2. real input into the bar → overlay -------------------------------------------
  await bar.evaluate(`(() => {
    window.__moves = [];
    if (!window.__moveEar) {
      window.__moveEar = true;
      addEventListener('pointermove', (e) => window.__moves.push([e.clientX, e.clientY, performance.timeOrigin + performance.now()]), true);
    }
  })()`);
  await overlay.evaluate('window.__arrivals = []');
  for (let i = 0; i < MOVES; i++) {
    await pointer.move(100 + i * 2, 300 + (i % 150));
    await sleep(4);
  }
  await sleep(300);
  const moves = await bar.evaluate('window.__moves');
  const heard = await overlay.evaluate('window.__arrivals');
  const movedAt = new Map(moves.map(([x, y, t]) => [`${x},${y}`, t]));
  const input = heard.filter(([x, y]) => movedAt.has(`${x},${y}`)).map(([x, y, t]) => t - movedAt.get(`${x},${y}`));
  result.input = { ...stats(input), dispatched: MOVES, reachedBar: moves.length, delivered: input.length };
  await bar.press('Escape');
  await wb.waitForSnapshot((s) => s.drag === null);
  await pointer.release();

  // ---- 3. frames during a live divider resize -----------------------------------------
  const snap = await wb.snapshot();
  const origin = snap.dividers[0].rect;
  const dividerPage = await wb.fixedPage('divider-0');
  const longTaskSupported = await overlay.evaluate(RECORD_FRAMES);
  await dividerPage.evaluate(RECORD_FRAMES);
  await bar.evaluate(`(async () => {
    window.__snapshots = [];
    if (!window.__snapEar) window.__snapEar = await window.quillbeam.listen('tabs-changed', () => window.__snapshots.push(performance.timeOrigin + performance.now()));
  })()`);
  const grip = new Pointer(dividerPage);
  const y = origin[3] / 2;
  // The same DevTools move without a drag, for comparison with the round trips below.
  const idleMs = [];
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    await grip.move(3, y + (i % 2));
    idleMs.push(performance.now() - t0);
    await sleep(20);
  }
  await grip.press(3, y);
  await grip.move(-7, y, { steps: 2 });
  await wb.waitForSnapshot((s) => s.drag?.kind === 'resize');
  await sleep(300); // the overlay is up and drawing
  const from = await overlay.evaluate('performance.timeOrigin + performance.now()');
  await Promise.all([overlay, dividerPage].map((p) => p.evaluate('window.__frames = []; window.__longTasks = []')));
  await bar.evaluate('window.__snapshots = []');
  let dispatched = 0;
  const dispatchMs = [];
  const start = Date.now();
  while (Date.now() - start < RESIZE_MS) {
    // A hand sweeping the divider between x 450 and 850, about one report every 8 ms.
    const phase = ((Date.now() - start) % 1000) / 1000;
    const wx = 450 + 400 * (phase < 0.5 ? phase * 2 : 2 - phase * 2);
    const t0 = performance.now();
    await grip.move(wx - origin[0], y);
    dispatchMs.push(performance.now() - t0);
    dispatched++;
    await sleep(6);
  }
  const to = await overlay.evaluate('performance.timeOrigin + performance.now()');
  await grip.release();
  await wb.waitForSnapshot((s) => s.drag === null);
  const seconds = (to - from) / 1000;
  const framesOf = async (page) => {
    const frames = (await page.evaluate('window.__frames')).filter((t) => t >= from && t <= to);
    const gaps = frames.slice(1).map((t, i) => t - frames[i]);
    const long = (await page.evaluate('window.__longTasks')).filter(([t]) => t >= from && t <= to);
    return {
      fps: +(frames.length / seconds).toFixed(1),
      medianFrameMs: +median(gaps).toFixed(1),
      maxGapMs: +Math.max(...gaps).toFixed(1),
      gapsOver50ms: gaps.filter((g) => g > 50).length,
      longTasks: long.length,
      longestTaskMs: long.length ? +Math.max(...long.map(([, d]) => d)).toFixed(1) : 0,
    };
  };
  const snapshots = (await bar.evaluate('window.__snapshots')).filter((t) => t >= from && t <= to);
  result.resize = {
    seconds: +seconds.toFixed(2),
    movesDispatched: dispatched,
    // Round trip of one DevTools mouse move into the divider page (the engine answers once
    // the page has taken the event).
    moveRoundTripMs: stats(dispatchMs),
    idleMoveRoundTripMs: stats(idleMs),
    snapshotsPerSecond: +(snapshots.length / seconds).toFixed(1),
    longTaskObserver: longTaskSupported,
    overlay: await framesOf(overlay),
    divider: await framesOf(dividerPage),
  };
  wb.assertNoPageErrors();
} finally {
  await wb.stop();
  wb.profile.remove();
}

fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(result, null, 2) + '\n');
const { relay, input, resize } = result;
console.log(`pointer relay, bar invoke → overlay event (${relay.n} reports, ${relay.lost} lost):`);
console.log(`  p50 ${relay.p50} ms   p99 ${relay.p99} ms   max ${relay.max} ms   goal p99 < ${GOAL_P99} ms: ${relay.p99 < GOAL_P99 ? 'met' : 'NOT met'}`);
console.log(`real input, pointermove in the bar → overlay event (${input.delivered} of ${input.reachedBar} moves delivered, one per frame):`);
console.log(`  p50 ${input.p50} ms   p99 ${input.p99} ms   max ${input.max} ms`);
console.log(`live divider resize, ${resize.seconds} s, ${resize.movesDispatched} moves (DevTools move round trip p50 ${resize.moveRoundTripMs.p50} ms; ${resize.idleMoveRoundTripMs.p50} ms without a drag), ${resize.snapshotsPerSecond} snapshots/s, long-task observer: ${resize.longTaskObserver}`);
for (const page of ['overlay', 'divider']) {
  const f = resize[page];
  console.log(`  ${page.padEnd(8)} ${f.fps} frames/s, median frame ${f.medianFrameMs} ms, longest gap ${f.maxGapMs} ms, gaps > 50 ms: ${f.gapsOver50ms}, long tasks: ${f.longTasks} (longest ${f.longestTaskMs} ms)`);
}
console.log(path.relative(process.cwd(), OUT));
