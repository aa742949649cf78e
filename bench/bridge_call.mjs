// What the workbench adds to a local operation: `bridge_call` GET /tasks from the site's page
// in the main view (timed in the page), against the same request sent straight to the sidecar
// with its token over a fresh connection per request, as the host sends it.
//
//   tests/e2e/run's session is needed (virtual screen, session bus, Secret Service):
//   xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
//     dbus-run-session -- tests/e2e/lib/desktop-session.sh node bench/bridge_call.mjs [calls]
//
// The two are measured in alternating rounds so that a change in the machine's load falls on
// both alike. Prints the figures as a Markdown table.
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { findSidecar } from '../tests/e2e/lib/processes.mjs';
import { startWorkbench } from '../tests/e2e/lib/program.mjs';
import { connectedProfile, startDemoSite, waitForBackOffice } from '../tests/e2e/lib/site.mjs';

const CALLS = Number(process.argv[2] ?? 1000);
const ROUNDS = 10;
const WARM_UP = 50;
const PER_ROUND = Math.ceil(CALLS / ROUNDS);

/** Milliseconds of `count` sequential bridge calls, timed inside the page. */
function throughBridge(main, count) {
  return main.evaluate(`(async () => {
    const times = [];
    for (let i = 0; i < ${count}; i++) {
      const start = performance.now();
      const reply = await window.quillbeam.invoke('bridge_call', { method: 'GET', path: '/tasks' });
      times.push(performance.now() - start);
      if (!Array.isArray(reply.tasks)) throw new Error('unexpected reply ' + JSON.stringify(reply));
    }
    return times;
  })()`);
}

function directOnce({ port, token }) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const request = http.request(
      // agent false: a new connection, closed after the reply, like the host's fresh client.
      { host: '127.0.0.1', port, path: '/tasks', method: 'GET', agent: false, headers: { Authorization: `Bearer ${token}` } },
      (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => {
          const elapsed = performance.now() - start;
          if (response.statusCode !== 200) return reject(new Error(`status ${response.statusCode}`));
          JSON.parse(Buffer.concat(chunks).toString('utf8'));
          resolve(elapsed);
        });
      },
    );
    request.on('error', reject);
    request.end();
  });
}

async function direct(sidecar, count) {
  const times = [];
  for (let i = 0; i < count; i++) times.push(await directOnce(sidecar));
  return times;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return { p50: percentile(sorted, 50), p99: percentile(sorted, 99), mean: times.reduce((a, b) => a + b, 0) / times.length };
}

const site = await startDemoSite();
let wb;
let failed = false;
try {
  const profile = await connectedProfile(site, 'bench-bridge');
  wb = await startWorkbench({ profile, name: 'bench-bridge' });
  const main = wb.view('main');
  await waitForBackOffice(main, site, { timeout: 30_000 });
  const sidecar = await findSidecar(wb.pgid);

  await throughBridge(main, WARM_UP);
  await direct(sidecar, WARM_UP);
  const bridge = [];
  const straight = [];
  for (let round = 0; round < ROUNDS; round++) {
    straight.push(...(await direct(sidecar, PER_ROUND)));
    bridge.push(...(await throughBridge(main, PER_ROUND)));
  }
  const b = summary(bridge);
  const s = summary(straight);
  const ms = (v) => v.toFixed(3);
  console.log(`GET /tasks, ${bridge.length} calls each, ${ROUNDS} alternating rounds, after ${WARM_UP} warm-up calls\n`);
  console.log('| | p50 ms | p99 ms | mean ms |');
  console.log('|---|---|---|---|');
  console.log(`| bridge_call from the page | ${ms(b.p50)} | ${ms(b.p99)} | ${ms(b.mean)} |`);
  console.log(`| straight to the sidecar | ${ms(s.p50)} | ${ms(s.p99)} | ${ms(s.mean)} |`);
  console.log(`| added by the workbench | ${ms(b.p50 - s.p50)} | ${ms(b.p99 - s.p99)} | ${ms(b.mean - s.mean)} |`);
  wb.assertNoPageErrors();
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
} finally {
  if (wb) {
    await wb.stop().catch((e) => {
      failed = true;
      console.error(e.message ?? e);
    });
    wb.profile.remove();
  }
  await site.close();
}
process.exit(failed ? 1 : 0);
