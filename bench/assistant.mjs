// What the assistant's page operations cost on the real program, called from the back office
// (the site's page in "后台") on a web tab:
// - bridge_agent_read on a page of about 5,000 elements (a table of 1,000 rows with links,
//   inputs and buttons), maxText 30000 and maxLinks 500;
// - a bridge_agent_act click round trip on a button that changes the page without loading
//   another (the host returns once the page says the click began no navigation);
// - a click round trip on a link that loads a small page, and how long after that page's load
//   event the click returned (`clickAfterLoadMs`).
// Median and p99 of `runs` calls each (50 by default).
//
//   The end-to-end session is needed (virtual screen, session bus, Secret Service for the site's key):
//   xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
//     dbus-run-session -- tests/e2e/lib/desktop-session.sh node bench/assistant.mjs [runs]
import fs from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { ROOT, startWorkbench } from '../tests/e2e/lib/program.mjs';
import { listenOnLoopback } from '../tests/e2e/lib/server.mjs';
import { connectedProfile, startDemoSite, waitForBackOffice } from '../tests/e2e/lib/site.mjs';
import { median, percentile } from './lib/measure.mjs';

const RUNS = Number(process.argv[2] ?? 50);
const OUT = path.join(ROOT, 'build', 'bench', 'assistant.json');

function bigPage() {
  const rows = [];
  for (let i = 1; i <= 1000; i++)
    rows.push(`<tr><td>${i}</td><td><a href="/p/${i}">产品 ${i}</a></td><td><input aria-label="数量 ${i}" value="${i % 7}"></td>` +
      `<td><button type="button">加入 ${i}</button></td></tr>`);
  return `<!doctype html><meta charset="utf-8"><title>五千个元素</title><h1>产品表</h1>
<button id="bump" onclick="bumped.textContent = String(Number(bumped.textContent) + 1)">计数</button><span id="bumped">0</span>
<table>${rows.join('')}</table>`;
}

// A small page whose one link leads to the next.
function lightPage(n) {
  return `<!doctype html><meta charset="utf-8"><title>第 ${n} 页</title><p>第 ${n} 页</p><a href="/light/${n + 1}">下一页</a>`;
}

const server = createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  const light = /^\/light\/(\d+)$/.exec(req.url);
  res.end(light ? lightPage(Number(light[1])) : bigPage());
});
const port = await listenOnLoopback(server);
const site = await startDemoSite();
let wb;
try {
  const profile = await connectedProfile(site, 'bench-assistant');
  wb = await startWorkbench({ profile, name: 'bench-assistant' });
  const main = wb.view('main');
  await waitForBackOffice(main, site, { timeout: 30_000 });
  const bar = await wb.tabbar();
  const url = `http://pages.test:${port}/big`;
  const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
  await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', ${JSON.stringify({ id, url })})`);
  const tab = await wb.page((t) => t.url === url, { timeout: 20_000 });
  await tab.waitFor(`document.readyState === 'complete'`);
  const elements = await tab.evaluate(`document.querySelectorAll('*').length`);

  const timed = (command, args) => main.evaluate(`(async () => {
    const start = performance.now();
    const value = await window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});
    return { ms: performance.now() - start, value };
  })()`);

  const reads = [];
  let read;
  for (let i = 0; i < RUNS + 3; i++) {
    const r = await timed('bridge_agent_read', { tabId: id, opts: { maxText: 30000, maxLinks: 500 } });
    if (i >= 3) reads.push(r.ms); // the first calls warm the script up
    read = r.value;
  }
  const bump = read.elements.find((e) => e.text === '计数').id;
  const clicks = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await timed('bridge_agent_act', { tabId: id, action: { type: 'click', id: bump } });
    clicks.push(r.ms);
  }
  const counted = Number(await tab.evaluate(`document.getElementById('bumped').textContent`));
  if (counted !== RUNS) throw new Error(`the page counted ${counted} clicks of ${RUNS}`);

  // Links that load: the round trip, and its end less the new page's load event (both on the
  // system clock through performance.timeOrigin).
  await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', ${JSON.stringify({ id, url: `http://pages.test:${port}/light/1` })})`);
  await tab.waitFor(`document.title === '第 1 页' && document.readyState === 'complete'`);
  const linkClicks = [];
  const afterLoad = [];
  for (let i = 1; i <= RUNS; i++) {
    const page = await timed('bridge_agent_read', { tabId: id, opts: {} });
    const link = page.value.elements.find((e) => e.text === '下一页').id;
    const r = await main.evaluate(`(async () => {
      const start = performance.now();
      const value = await window.quillbeam.invoke('bridge_agent_act', ${JSON.stringify({ tabId: id, action: { type: 'click', id: link } })});
      return { ms: performance.now() - start, end: performance.timeOrigin + performance.now(), value };
    })()`);
    if (!String(r.value.url).endsWith(`/light/${i + 1}`)) throw new Error(`click ${i} returned at ${r.value.url}`);
    const loaded = await tab.evaluate(`performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd`);
    linkClicks.push(r.ms);
    afterLoad.push(r.end - loaded);
  }

  const result = {
    elements,
    readElements: read.elements.length,
    readTextChars: read.text.length,
    runs: RUNS,
    readMs: { median: median(reads), p99: percentile(reads, 99) },
    clickMs: { median: median(clicks), p99: percentile(clicks, 99) },
    linkClickMs: { median: median(linkClicks), p99: percentile(linkClicks, 99) },
    clickAfterLoadMs: { median: median(afterLoad), p99: percentile(afterLoad, 99) },
  };
  fs.mkdirSync(path.dirname(OUT), { recursive: true });
  fs.writeFileSync(OUT, JSON.stringify(result, null, 2));
  console.log(JSON.stringify(result, null, 2));
} finally {
  if (wb) {
    await wb.stop();
    wb.profile.remove();
  }
  await site.close();
  server.close();
}
