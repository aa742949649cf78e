// The workspace outlives the program: what config.json holds under "tabs" comes back at the
// next start, split panes included, and what a run opened is there in the next run.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { pngSize } from './lib/icon.mjs';
import { titleOf } from './lib/server.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const ADDR_HEIGHT = 34;
const DIVIDER = 6;

describe('restoring a stored split', { timeout: 180_000 }, () => {
  const web = useTestServer();
  const urls = () => [web.server.url('shop', '/page'), web.server.url('other', '/second')];
  const run = useWorkbench(() => ({
    name: 'restore-split',
    config: {
      tabs: {
        web: [
          { url: urls()[0], title: '上次的标题' },
          { url: urls()[1], title: '' },
        ],
        root: { dir: 'row', ratio: 0.5, a: { tab: 'web:0' }, b: { tab: 'web:1' } },
        focus: 1,
      },
    },
  }));

  test('both panes come back side by side, each with its page loaded at its size', async () => {
    const { wb } = run;
    const [left, right] = urls();
    const snap = await wb.waitForSnapshot((s) => s.tabs.filter((t) => t.kind === 'web' && !t.loading && t.title.includes('·')).length === 2, {
      what: 'two loaded web tabs',
      timeout: 15_000,
    });
    const byId = Object.fromEntries(snap.tabs.map((t) => [t.id, t]));

    assert.equal(snap.panes.length, 2);
    assert.deepEqual(snap.panes.map((p) => byId[p.tab].url), [left, right]);
    assert.deepEqual(snap.panes.map((p) => byId[p.tab].title), [titleOf('shop.test', '/page'), titleOf('other.test', '/second')]);
    // Focus was on the second leaf.
    assert.deepEqual(snap.panes.map((p) => p.focused), [false, true]);
    assert.equal(snap.focus, snap.panes[1].pane);
    // Both tabs are numbered by the pane that shows them.
    assert.deepEqual(snap.panes.map((p) => byId[p.tab].pane), [1, 2]);

    // Halves of the content area with a divider between.
    const [a, b] = snap.panes.map((p) => p.rect);
    assert.deepEqual([a[0], a[1], a[3], b[1], b[3]], [0, 36, 784, 36, 784]);
    assert.equal(b[0], a[2] + DIVIDER);
    assert.equal(b[0] + b[2], 1280);
    assert.ok(Math.abs(a[2] - b[2]) <= 1, `equal halves: ${a[2]} and ${b[2]}`);
    assert.equal(snap.dividers.length, 1);
    assert.deepEqual({ dir: snap.dividers[0].dir, rect: snap.dividers[0].rect }, { dir: 'row', rect: [a[2], 36, DIVIDER, 784] });

    for (const [i, url] of [left, right].entries()) {
      const page = await wb.page(url);
      const rect = snap.panes[i].rect;
      assert.deepEqual(await page.evaluate('[innerWidth, innerHeight]'), [rect[2], rect[3] - ADDR_HEIGHT], url);
      const strip = await wb.pane(i);
      assert.equal(await strip.waitFor(`document.querySelector('input[aria-label="网址"]')?.value`), url);
      assert.deepEqual(await strip.evaluate('[innerWidth, innerHeight]'), [rect[2], ADDR_HEIGHT]);
    }

    // The tab bar shows both tabs with their pane numbers.
    const bar = await wb.tabbar();
    const badges = await bar.waitFor(`(() => {
      const b = [...document.querySelectorAll('[data-tab-id^="web-"] .pane-badge')].map((e) => e.getAttribute('aria-label'));
      return b.length === 2 && b;
    })()`);
    assert.deepEqual(badges, ['在第 1 栏显示', '在第 2 栏显示']);
  });

  test('the tabs\' pages start beside the tab bar\'s, the hidden main tab\'s page once the bar has loaded', async () => {
    const { wb } = run;
    // Navigation start and load event as wall-clock times, comparable across renderers.
    const started = (page) => page.evaluate('performance.timeOrigin');
    const barLoaded = await (await wb.tabbar()).waitFor(
      `(() => { const n = performance.getEntriesByType('navigation')[0]; return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : null; })()`,
    );
    for (const url of urls()) {
      const start = await started(await wb.page(url));
      assert.ok(start < barLoaded, `${url} started at ${start}, the tab bar loaded at ${barLoaded}`);
    }
    const mainStart = await started(wb.view('main'));
    assert.ok(mainStart >= barLoaded, `main started at ${mainStart}, the tab bar loaded at ${barLoaded}`);
  });

  test('a screenshot of the two panes is saved', async () => {
    const { wb } = run;
    // Both pages loaded and titled, so the picture shows the finished bar.
    await (await wb.tabbar()).waitFor(
      `[...document.querySelectorAll('[data-tab-id^="web-"] .title')].filter((t) => t.textContent.includes('·')).length === 2 && !document.querySelector('[aria-label="加载中"]')`,
    );
    const file = await wb.screenshot('two-panes');
    assert.deepEqual(pngSize(fs.readFileSync(file)), [1400, 900]);
    // Something was drawn: a blank or black screen has a handful of colours.
    const { stdout } = await promisify(execFile)('identify', ['-format', '%k', file]);
    assert.ok(Number(stdout) > 100, `${stdout} colours in ${file}`);
  });
});

describe('tabs opened in one run', { timeout: 180_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'restore-run' });

  test('are back after a restart on the same profile, in order, with the last one shown', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const urls = [web.server.url('shop', '/page'), web.server.url('other', '/')];
    for (const url of urls) {
      const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
      await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(id)}, url: ${JSON.stringify(url)} })`);
      await (await wb.page(url)).waitFor(`document.readyState === 'complete'`);
    }
    // Saved once the pages have loaded: only then is stopping the program safe.
    await waitFor(() => JSON.stringify(wb.readConfig()?.tabs?.web?.map((w) => w.url)) === JSON.stringify(urls), {
      what: 'both tabs in config.json',
    });

    await wb.restart();

    const snap = await wb.waitForSnapshot((s) => s.tabs.length === 3);
    const webTabs = snap.tabs.filter((t) => t.kind === 'web');
    assert.deepEqual(webTabs.map((t) => t.url), urls);
    assert.equal(snap.panes.length, 1);
    assert.equal(snap.panes[0].tab, webTabs[1].id);
    assert.deepEqual(snap.tabs.map((t) => t.focused), [false, false, true]);
    await (await wb.page(urls[1])).waitFor(`document.title === ${JSON.stringify(titleOf('other.test', '/'))}`);

    // The tab that is not shown has no page until it is selected.
    assert.equal(await wb.findTarget(urls[0]), undefined);
    await (await wb.tabbar()).click(`[data-tab-id="${webTabs[0].id}"] [role=tab]`);
    const page = await wb.page(urls[0]);
    await page.waitFor(`document.title === ${JSON.stringify(titleOf('shop.test', '/page'))}`);
    await wb.waitForSnapshot((s) => s.panes[0].tab === webTabs[0].id);
  });
});
