// Renderer processes on the real engine: outside pages run apart from the workbench's own pages
// and the back office; a busy outside page freezes nothing else and can be reloaded; a renderer
// killed or out of memory takes down only its own pages, and the workbench's come back.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { APP_ID } from './lib/program.mjs';
import { rendererOf, renderersOf } from './lib/processes.mjs';
import { titleOf } from './lib/server.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { useTestServer } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

/** Milliseconds one evaluation in `page` takes to come back. */
async function answerTime(page) {
  const started = performance.now();
  await page.evaluate('1');
  return performance.now() - started;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe('renderers', { timeout: 240_000 }, () => {
  const web = useTestServer();
  const site = useDemoSite();
  // A small script heap, so a page that allocates without end meets its limit in a moment.
  const run = useConnectedWorkbench(site, 'renderers', { engineFlags: '--js-flags=--max-old-space-size=192' });
  const tabs = {}; // name → {id, url, page}

  const tabOf = (snap, id) => snap.tabs.find((t) => t.id === id);
  const workbenchLog = () => fs.readFileSync(path.join(run.wb.profile.dir, 'state', APP_ID, 'logs', 'workbench.log'), 'utf8');

  async function openTab(name, host) {
    const { wb } = run;
    const url = web.server.url(host, '/page');
    const id = await (await wb.tabbar()).evaluate("window.quillbeam.invoke('tabs_new')");
    await (await wb.pane(0)).evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: '${url}' })`);
    const page = await wb.page(url);
    await page.waitFor(`document.readyState === 'complete' && document.title === ${JSON.stringify(titleOf(`${host}.test`, '/page'))}`);
    tabs[name] = { id, url, page };
    return tabs[name];
  }

  async function show(name) {
    await (await run.wb.tabbar()).evaluate(`window.quillbeam.invoke('tabs_select', { id: '${tabs[name].id}' })`);
    await run.wb.waitForSnapshot((s) => s.panes[0].tab === tabs[name].id, { what: `${name} in the pane` });
  }

  /** The page of a tab again once it has loaded anew (its DevTools target may be new). */
  async function reloaded(name) {
    const { wb } = run;
    const tab = tabs[name];
    await wb.waitForSnapshot((s) => !tabOf(s, tab.id).trouble && !tabOf(s, tab.id).loading, { what: `${name} loaded again`, timeout: 15_000 });
    tab.page = await wb.page(tab.url);
    await tab.page.waitFor(`document.readyState === 'complete' && !window.__busy`, { timeout: 15_000 });
  }

  test('outside pages, the back office and the workbench pages run in different renderers', async () => {
    const { wb } = run;
    await waitForBackOffice(wb.view('main'), site.current);
    await openTab('shop', 'shop');
    await openTab('other', 'other');
    const pids = {
      workbench: await rendererOf(wb, await wb.tabbar()),
      backOffice: await rendererOf(wb, wb.view('main')),
      shop: await rendererOf(wb, tabs.shop.page),
      other: await rendererOf(wb, tabs.other.page),
    };
    assert.equal(new Set(Object.values(pids)).size, 4, JSON.stringify(pids));
    // The workbench's pages share their renderer.
    assert.equal(await rendererOf(wb, await wb.pane(0)), pids.workbench);
  });

  test('a busy outside page leaves the rest answering; the stuck tab is marked and its reload ends the script', async () => {
    const { wb } = run;
    await show('shop');
    const stuck = await rendererOf(wb, tabs.shop.page);
    await tabs.shop.page.evaluate('window.__busy = true; setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); }, 0), 0');

    const bar = await wb.tabbar();
    const marked = await wb.waitForSnapshot((s) => tabOf(s, tabs.shop.id).trouble === 'stuck', { what: 'the stuck mark', timeout: 8_000 });
    assert.equal(tabOf(marked, tabs.other.id).trouble, null);
    // The script is still running: the rest of the workbench answers meanwhile.
    for (const page of [bar, tabs.other.page, wb.view('main'), await wb.pane(0)]) {
      const times = [];
      for (let i = 0; i < 5; i++) times.push(await answerTime(page));
      times.sort((a, b) => a - b);
      assert.ok(times[2] < 100, `${page.target.url} answered in ${times.join(', ')} ms`);
    }
    const strip = await wb.pane(0);
    await strip.waitFor(`document.querySelector('[role=alert]')?.textContent === '网页没有响应：可以刷新或关闭这个标签'`);
    await bar.waitFor(`!!document.querySelector('[data-tab-id="${tabs.shop.id}"] [aria-label="网页没有响应"]')`);

    // The user reloads it from the strip: the busy renderer is ended and the page comes back.
    await strip.click('button[aria-label="刷新"]');
    await waitFor(() => !alive(stuck), { what: 'the stuck renderer to end', timeout: 5_000 });
    await reloaded('shop');
    assert.ok((await answerTime(tabs.shop.page)) < 1000);
  });

  test('killing an outside tab\'s renderer shows a notice in that tab only, and its reload brings it back', async () => {
    const { wb } = run;
    await show('other');
    const pid = await rendererOf(wb, tabs.other.page);
    process.kill(pid, 'SIGKILL');

    const snap = await wb.waitForSnapshot((s) => tabOf(s, tabs.other.id).trouble === 'crashed', { what: 'the crash mark' });
    assert.equal(tabOf(snap, tabs.shop.id).trouble, null);
    assert.equal(tabOf(snap, 'main').trouble, null);
    const strip = await wb.pane(0);
    const notice = await strip.waitFor(`document.querySelector('h1')?.textContent === '网页已停止运行' && [innerWidth, innerHeight]`);
    const pane = snap.panes[0].rect;
    assert.deepEqual(notice, [pane[2], pane[3]], 'the notice takes the place of the page');
    await wb.screenshot('renderers-crash-notice');
    // Everything else still answers.
    for (const page of [await wb.tabbar(), wb.view('main'), tabs.shop.page]) assert.ok((await answerTime(page)) < 1000);

    await strip.click('button.reload');
    await reloaded('other');
    await strip.waitFor(`document.querySelector('input[aria-label="网址"]')?.value === ${JSON.stringify(tabs.other.url)}`);
    assert.match(workbenchLog(), new RegExp(`网页进程结束：${tabs.other.id}（killed，退出码 9，进程 ${pid}）`));
  });

  test('the workbench pages come back within 2 s with the same tabs and theme when their renderer is killed', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    await bar.evaluate(`window.quillbeam.invoke('bridge_settings', { patch: { theme: 'dark' } })`);
    await bar.waitFor(`document.documentElement.dataset.theme === 'dark'`);
    const ids = (await wb.snapshot()).tabs.map((t) => t.id);
    const pid = await rendererOf(wb, bar);
    const dark = `document.documentElement.dataset.theme === 'dark'`;

    process.kill(pid, 'SIGKILL');
    const killed = performance.now();
    // Each page comes back as a new page of its view.
    await wb.waitForNoTarget((t) => t.id === bar.target.id, { timeout: 5_000 });
    await wb.reattachFixed();
    const back = await (await wb.tabbar()).waitFor(
      `${dark} && [...document.querySelectorAll('[data-tab-id]')].map((t) => t.dataset.tabId).join()`,
      { timeout: 5_000 },
    );
    const strip = await (await wb.pane(0)).waitFor(`${dark} && document.querySelector('input[aria-label="网址"]')?.value`, {
      timeout: 5_000,
    });
    const took = performance.now() - killed;
    assert.equal(back, ids.join());
    assert.equal(strip, tabs.other.url);
    assert.ok(took < 2000, `back after ${Math.round(took)} ms`);
    await wb.view('overlay').waitFor(dark);
    // The bridge works again: the pages act, not only show.
    await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('tabs_select', { id: '${tabs.shop.id}' })`);
    await wb.waitForSnapshot((s) => s.panes[0].tab === tabs.shop.id);
    await wb.screenshot('renderers-recovered');
  });

  test('killing the back office\'s renderer reloads it, still connected', async () => {
    const { wb } = run;
    const main = await wb.page(site.current.url('/admin'));
    const pid = await rendererOf(wb, main);
    process.kill(pid, 'SIGKILL');
    await wb.waitForNoTarget((t) => t.id === main.target.id, { timeout: 5_000 });
    await waitForBackOffice(await wb.page(site.current.url('/admin')), site.current);
    assert.ok(!renderersOf(wb.pgid).includes(pid));
  });

  test('a page that allocates memory until it is stopped takes down only its own tab', async () => {
    const { wb } = run;
    await show('shop');
    await tabs.shop.page.evaluate('setTimeout(() => { const hoard = []; for (;;) hoard.push(new Array(1e5).fill(Math.random())); }, 0), 0');
    await wb.waitForSnapshot((s) => tabOf(s, tabs.shop.id).trouble === 'crashed', { what: 'the crash mark', timeout: 60_000 });
    const snap = await wb.snapshot();
    assert.equal(tabOf(snap, tabs.other.id).trouble, null);
    for (const page of [await wb.tabbar(), await wb.page(site.current.url('/admin')), tabs.other.page]) {
      assert.ok((await answerTime(page)) < 1000);
    }
    assert.match(workbenchLog(), new RegExp(`网页进程结束：${tabs.shop.id}（(crashed|killed|abnormal)，退出码 -?\\d+`));
  });
});
