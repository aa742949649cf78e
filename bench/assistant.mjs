// What the assistant's page operations cost on the real program, called from the back office
// (the site's page in "后台") on a web tab:
// - bridge_agent_read on a page of 8,010 elements (a table of 1,000 rows with links, inputs and
//   buttons), maxText 30000 and maxLinks 500 (the read stops at the text's limit, about a third
//   of the way down). With `against`, a git revision, the same reads of that revision's page
//   script in the same run: blocks of reads of either on a freshly loaded page, taking turns
//   (the script is put into the page first; the host's call then runs it), and whether both
//   read the page alike. Besides the round trip, the read in the page alone: the script's call
//   timed in the page (its report, with a nonce the host does not know, is refused; the round
//   trips after it come after those reports in the page's channel);
// - a bridge_agent_act click round trip on a button that changes the page without loading
//   another (the host returns once the page says the click began no navigation);
// - a click round trip on a link that loads a small page, and how long after that page's load
//   event the click returned (`clickAfterLoadMs`).
// Median and p99 of `runs` calls each (50 by default).
//
//   The end-to-end session is needed (virtual screen, session bus, Secret Service for the site's key):
//   xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
//     dbus-run-session -- tests/e2e/lib/desktop-session.sh node bench/assistant.mjs [runs] [against]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { ROOT, startWorkbench } from '../tests/e2e/lib/program.mjs';
import { listenOnLoopback } from '../tests/e2e/lib/server.mjs';
import { connectedProfile, startDemoSite, waitForBackOffice } from '../tests/e2e/lib/site.mjs';
import { median, percentile } from './lib/measure.mjs';

const RUNS = Number(process.argv[2] ?? 50);
const AGAINST = process.argv[3];
const SCRIPTS = {
  current: fs.readFileSync(path.join(ROOT, 'page-scripts', 'agent-inject.js'), 'utf8'),
  against: AGAINST && execFileSync('git', ['show', `${AGAINST}:page-scripts/agent-inject.js`], { cwd: ROOT, encoding: 'utf8' }),
};
const READ = { maxText: 30000, maxLinks: 500 };
const BLOCK = 5; // reads of each kind in a row of one script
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

  const reload = async () => {
    await tab.evaluate('window.__benchBefore = true');
    await bar.evaluate(`window.quillbeam.invoke('tabs_history', ${JSON.stringify({ id, action: 'reload' })})`);
    await tab.waitFor(`!window.__benchBefore && document.readyState === 'complete'`, { timeout: 20_000 });
  };

  // Reads in blocks on a freshly loaded page; with `against`, the blocks of the two scripts
  // take turns, each side first every other time. The first read of each kind warms it up.
  const reads = { current: [], against: [] };
  const inPage = { current: [], against: [] };
  const firstRead = {};
  const sides = AGAINST ? ['current', 'against'] : ['current'];
  for (let block = 0; reads.current.length < RUNS; block++) {
    for (const side of block % 2 ? [...sides].reverse() : sides) {
      await reload();
      await tab.evaluate(SCRIPTS[side]);
      for (let i = 0; i < BLOCK + 1 && inPage[side].length < RUNS; i++) {
        const ms = await tab.evaluate(`(() => {
          const start = performance.now();
          window.__qbAgentRun({ nonce: 'bench', op: 'read', args: ${JSON.stringify(READ)} });
          return performance.now() - start;
        })()`);
        if (i >= 1) inPage[side].push(ms);
      }
      for (let i = 0; i < BLOCK + 1 && reads[side].length < RUNS; i++) {
        const r = await timed('bridge_agent_read', { tabId: id, opts: READ });
        firstRead[side] ??= r.value;
        if (i >= 1) reads[side].push(r.ms);
      }
    }
  }
  // The clicks below on a page of the current script.
  await reload();
  const read = (await timed('bridge_agent_read', { tabId: id, opts: READ })).value;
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
    readMs: { median: median(reads.current), p99: percentile(reads.current, 99) },
    readInPageMs: { median: median(inPage.current), p99: percentile(inPage.current, 99) },
    ...(AGAINST && {
      against: AGAINST,
      againstReadMs: { median: median(reads.against), p99: percentile(reads.against, 99) },
      againstReadInPageMs: { median: median(inPage.against), p99: percentile(inPage.against, 99) },
      sameRead: isDeepStrictEqual(firstRead.current, firstRead.against),
    }),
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
