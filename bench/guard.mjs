// Page loads through the connection guard (the local SOCKS5 server every connection of the
// web views goes through) against the engine without it, in the same run, interleaved:
//
//   bench/run guard.mjs [rounds] [loads]      (default 3 rounds of 20 loads each way)
//
// Each round starts the program twice on a fresh profile: once as it runs, once with
// QUILLBEAM_NO_CONNECTION_GUARD=1 (the engine connects directly). In each, one web tab loads a
// page `loads` times; every load is on host names not used before in that run (p<n>.test with
// 12 images from i<n>.test), so each one opens new connections and the guard's look-up and
// connect are part of it. The figure is the page's load event (loadEventEnd of its navigation
// entry, from navigation start), median of all loads of each kind.
import path from 'node:path';
import fs from 'node:fs';
import { createServer } from 'node:http';
import { Profile, ROOT, Workbench } from '../tests/e2e/lib/program.mjs';
import { listenOnLoopback } from '../tests/e2e/lib/server.mjs';
import { median, percentile } from './lib/measure.mjs';

const ROUNDS = Math.max(1, Number(process.argv[2] ?? 3));
const LOADS = Math.max(1, Number(process.argv[3] ?? 20));
const IMAGES = 12;
const OUT = path.join(ROOT, 'build', 'bench', 'guard.json');

// A 1×1 PNG.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === '/pixel.png') {
    res.writeHead(200, { 'content-type': 'image/png', 'cache-control': 'no-store', 'content-length': PIXEL.length });
    return res.end(PIXEL);
  }
  const n = url.searchParams.get('n');
  const port = server.address().port;
  const images = Array.from({ length: IMAGES }, (_, i) => `<img src="http://i${n}.test:${port}/pixel.png?${i}">`).join('');
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
  res.end(`<!doctype html><title>p${n}</title><h1>页面 ${n}</h1>${images}`);
});
const port = await listenOnLoopback(server);

const loadTime = `(() => { const n = performance.getEntriesByType('navigation')[0]; return n && n.loadEventEnd > 0 ? n.loadEventEnd - n.startTime : null; })()`;

async function oneRun(guarded, round) {
  const profile = await Profile.create(`bench-guard-${round}-${guarded ? 'on' : 'off'}`);
  const env = guarded ? {} : { QUILLBEAM_NO_CONNECTION_GUARD: '1' };
  const wb = new Workbench(profile, 'bench-guard', [], env);
  const times = [];
  try {
    await wb.start({ attach: ['tabbar'] });
    const bar = wb.view('tabbar');
    const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    for (let i = 0; i < LOADS; i++) {
      const n = `${round}x${i}${guarded ? 'g' : 'd'}`;
      const url = `http://p${n}.test:${port}/?n=${n}`;
      await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: ${JSON.stringify(url)} })`);
      const page = await wb.page(url, { timeout: 30_000 });
      times.push(await page.waitFor(loadTime, { timeout: 30_000 }));
      await page.close();
    }
  } finally {
    await wb.stop();
    profile.remove();
  }
  return times;
}

const on = [];
const off = [];
try {
  for (let round = 0; round < ROUNDS; round++) {
    // Alternating which goes first, so a slow patch of the machine hits both alike.
    const order = round % 2 ? [false, true] : [true, false];
    for (const guarded of order) {
      const times = await oneRun(guarded, round);
      (guarded ? on : off).push(...times);
      console.log(JSON.stringify({ round, guarded, medianMs: +median(times).toFixed(1) }));
    }
  }
} finally {
  server.close();
}
const figures = (times) => ({ loads: times.length, medianMs: +median(times).toFixed(1), p90Ms: +percentile(times, 90).toFixed(1) });
const result = { rounds: ROUNDS, images: IMAGES, guard: figures(on), direct: figures(off) };
result.slowerPercent = +((100 * (result.guard.medianMs - result.direct.medianMs)) / result.direct.medianMs).toFixed(1);
fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify({ ...result, all: { on, off } }, null, 2));
console.log(JSON.stringify(result, null, 2));
