// What the WhatsApp pane costs, against the HTTPS stand-in of WhatsApp Web (tests/e2e/lib/wa-standin.mjs):
// - memory: the summed Pss of the program's process tree with the back office shown, then
//   again once the pane is open, its page loaded and reporting (median of 5 samples each,
//   after the tree has settled);
// - delay: an unread change made in the pane's page → "wa-unread" heard by the back office's
//   page, over `changes` changes (100 by default), timed on the two pages' own clocks
//   (performance.timeOrigin + performance.now(), both epoch based).
//
//   The end-to-end session is needed (virtual screen, session bus, Secret Service for the site's key):
//   xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
//     dbus-run-session -- tests/e2e/lib/desktop-session.sh node bench/wa.mjs [changes]
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, startWorkbench } from '../tests/e2e/lib/program.mjs';
import { connectedProfile, startDemoSite, waitForBackOffice } from '../tests/e2e/lib/site.mjs';
import { startWaStandin, trustTestCa } from '../tests/e2e/lib/wa-standin.mjs';
import { waitFor } from '../tests/e2e/lib/wait.mjs';
import { median, mib, percentile, sleep, treePss } from './lib/measure.mjs';

const CHANGES = Number(process.argv[2] ?? 100);
const SETTLE_MS = 5_000;
// Unread changes come one at a time in life; the page script looks at a busy page at most
// every 100 ms, so the changes are spaced further apart than that.
const SPACING_MS = 150;
const OUT = path.join(ROOT, 'build', 'bench', 'wa.json');

const now = '(performance.timeOrigin + performance.now())';

async function memory(pid) {
  const samples = [];
  let processes = 0;
  for (let i = 0; i < 5; i++) {
    const tree = treePss(pid);
    samples.push(tree.kib);
    processes = tree.processes.length;
    await sleep(500);
  }
  return { kib: median(samples), processes };
}

const site = await startDemoSite();
const standin = await startWaStandin();
let wb;
try {
  const profile = await connectedProfile(site, 'bench-wa');
  trustTestCa(profile);
  wb = await startWorkbench({ profile, name: 'bench-wa', env: { QUILLBEAM_WA_HOME: standin.home } });
  const main = wb.view('main');
  await waitForBackOffice(main, site, { timeout: 30_000 });
  await sleep(SETTLE_MS);
  const before = await memory(wb.child.pid);

  await main.evaluate(`window.quillbeam.listen('wa-unread', (p) => (window.__heard ||= []).push({ unread: p.unread, at: ${now} }))`);
  await main.evaluate(`window.quillbeam.invoke('wa_show', { bounds: { x: 300, y: 60, width: 700, height: 500 } })`);
  const wa = await wb.page((t) => t.url.startsWith(standin.origin), { timeout: 20_000 });
  await wa.waitFor(`document.readyState === 'complete' && typeof window.__qbWa?.insertText === 'function'`);
  await waitFor(() => main.evaluate('(window.__heard || []).length > 0'), { what: 'the first report' });
  await sleep(SETTLE_MS);
  const after = await memory(wb.child.pid);

  // One chat stays unread; a second one comes and goes: 2, 1, 2, 1 … unread chats.
  await wa.evaluate(`standin.setUnread('c1', 1)`);
  await waitFor(() => main.evaluate('window.__heard.some((e) => e.unread === 1)'), { what: 'one unread chat' });
  await sleep(SPACING_MS);
  const delays = [];
  for (let i = 0; i < CHANGES; i++) {
    const unread = i % 2 === 0 ? 2 : 1;
    const heardBefore = await main.evaluate('window.__heard.length');
    const changedAt = await wa.evaluate(`(() => { standin.setUnread('c2', ${unread - 1}); return ${now}; })()`);
    const heard = await waitFor(
      () => main.evaluate(`window.__heard.slice(${heardBefore}).find((e) => e.unread === ${unread}) || null`),
      { interval: 2, what: `"wa-unread" ${unread}` },
    );
    delays.push(heard.at - changedAt);
    await sleep(SPACING_MS);
  }

  const result = {
    changes: CHANGES,
    memory: {
      beforeMiB: mib(before.kib),
      afterMiB: mib(after.kib),
      addedMiB: mib(after.kib - before.kib),
      processes: [before.processes, after.processes],
    },
    delayMs: { p50: percentile(delays, 50), p99: percentile(delays, 99), max: Math.max(...delays) },
  };
  fs.mkdirSync(path.dirname(OUT), { recursive: true });
  fs.writeFileSync(OUT, JSON.stringify(result, null, 2) + '\n');
  console.log(`| what | figure |
|---|---|
| process tree memory with the back office shown | ${result.memory.beforeMiB.toFixed(0)} MiB |
| … with the WhatsApp pane open on the stand-in | ${result.memory.afterMiB.toFixed(0)} MiB (+${result.memory.addedMiB.toFixed(0)} MiB; processes ${before.processes} → ${after.processes}) |
| unread change in the page → "wa-unread" in the back office, ${CHANGES} changes | p50 ${result.delayMs.p50.toFixed(1)} ms, p99 ${result.delayMs.p99.toFixed(1)} ms (max ${result.delayMs.max.toFixed(1)} ms) |`);
} finally {
  await wb?.stop().catch(() => {});
  wb?.profile.remove();
  await standin.close();
  await site.close();
}
