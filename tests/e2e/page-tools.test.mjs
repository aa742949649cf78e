// A web tab's find bar, zoom and print, with real keys and the wheel (xdotool on the X
// screen, the pointer over the page) under a Chinese locale.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { listenOnLoopback } from './lib/server.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { parkPointer, visibleWindows, windowGeometry, xdotool } from './lib/x11.mjs';

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>货单</title></head>
<body style="font:16px sans-serif;margin:24px">
<h1>货单</h1>
${Array.from({ length: 17 }, (_, i) => `<p>第 ${i + 1} 双运动鞋</p>`).join('\n')}
</body></html>`;

describe('find, zoom and print in a web tab', { timeout: 180_000 }, () => {
  let web;
  let port;
  before(async () => {
    web = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(PAGE);
    });
    port = await listenOnLoopback(web);
  });
  after(() => new Promise((resolve) => (web.closeAllConnections?.(), web.close(() => resolve()))));
  const run = useWorkbench({ name: 'page-tools', env: { LANG: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN', LC_ALL: 'zh_CN.UTF-8' } });

  const address = (path = '/') => `http://shoes.test:${port}${path}`;
  const tabOf = (snap, id) => snap.tabs.find((t) => t.id === id);
  let tab;
  let page;

  /** The tab's page with the keyboard: the X pointer on it and a real click. */
  async function intoPage() {
    const snap = await run.wb.snapshot();
    const [x, y, w] = snap.panes.find((p) => p.tab === tab).rect;
    await xdotool('mousemove', Math.round(x + w / 2), Math.round(y + 34 + 300));
    await xdotool('click', 1);
    await page.waitFor('document.hasFocus()', { what: 'the page has the keyboard' });
  }

  test('Ctrl+F finds and counts, Enter steps, Esc closes the bar', async () => {
    const bar = await run.wb.tabbar();
    tab = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(tab)}, url: ${JSON.stringify(address())} })`);
    page = await run.wb.page(address());
    await page.waitFor(`document.readyState === 'complete'`);
    await intoPage();

    await xdotool('key', 'ctrl+f');
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.find, { what: 'the find bar open' });
    const strip = await run.wb.pane(0);
    await strip.waitFor(`document.activeElement?.getAttribute('aria-label') === '在网页中查找'`, { what: 'the keyboard in the find box' });
    await strip.insertText('运动鞋');
    // Counted from where the person clicked in the page, as browsers do.
    const found = await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.find?.total === 17 && tabOf(s, tab).find.active >= 1, {
      what: 'n/17',
    });
    const first = tabOf(found, tab).find.active;
    await strip.waitFor(`document.querySelector('[role=search] .count')?.textContent === '${first}/17'`);
    await strip.press('Enter');
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.find?.active === (first % 17) + 1, { what: 'the next match after Enter' });
    await run.wb.screenshot('find-bar');
    await strip.press('Escape');
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.find === null, { what: 'the bar closed' });
    // The keyboard is back in the page, the match last shown left selected (as browsers do).
    await page.waitFor(`document.hasFocus() && getSelection().toString() === '运动鞋'`, { what: 'back in the page' });
  });

  test('Ctrl+plus and Ctrl+wheel zoom, the strip shows it, the site keeps it over a restart, Ctrl+0 resets', async () => {
    await intoPage();
    await xdotool('key', 'ctrl+plus');
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.zoom === 1.1, { what: '110 %' });
    await page.waitFor('Math.abs(devicePixelRatio - 1.1) < 0.01', { what: 'the page drawn at 110 %' });
    // Two notches of the wheel with Ctrl held, the pointer over the page.
    await xdotool('keydown', 'ctrl');
    await xdotool('click', '--repeat', 2, '--delay', 50, 4);
    await xdotool('keyup', 'ctrl');
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.zoom === 1.5, { what: '150 % after two notches' });
    const strip = await run.wb.pane(0);
    await strip.waitFor(`document.querySelector('button.zoom')?.textContent === '150%'`, { what: 'the strip says 150%' });
    await run.wb.screenshot('zoom-sign');
    await waitFor(() => run.wb.readConfig()?.zoom?.[`http://shoes.test:${port}`] === 1.5, { what: 'kept for the site' });

    await run.wb.restart();
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.zoom === 1.5 && !tabOf(s, tab).loading, { what: '150 % after the restart' });
    page = await run.wb.page(address());
    await page.waitFor('Math.abs(devicePixelRatio - 1.5) < 0.01', { what: 'the page drawn at 150 %' });
    await (await run.wb.pane(0)).click('button.zoom');
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.zoom === 1, { what: 'back to 100 %' });
    await waitFor(() => run.wb.readConfig()?.zoom?.[`http://shoes.test:${port}`] === undefined, { what: 'forgotten' });
    await parkPointer();
  });

  test('Ctrl+P and window.print() open the print dialog in Chinese; printing to its PDF file writes the page', async () => {
    await intoPage();
    const pdf = join(run.wb.profile.dir, 'home', 'print.pdf');
    for (const [open, key] of [
      [() => xdotool('key', 'ctrl+p'), 'Return'],
      [() => page.evaluate('setTimeout(() => print(), 0); 0'), 'Escape'],
    ]) {
      const before = await visibleWindows();
      await open();
      const dialog = await waitFor(async () => [...(await visibleWindows())].find((w) => !before.has(w)), {
        what: 'the print dialog',
      });
      const name = await xdotool('getwindowname', dialog);
      assert.match(name, /打印/, `the dialog's title: ${name}`);
      await run.wb.screenshot('print-dialog');
      // Keys go where the pointer is (no window manager here).
      const at = await windowGeometry(dialog);
      await xdotool('mousemove', at.x + Math.round(at.w / 2), at.y + 10);
      await xdotool('key', key);
      await waitFor(async () => !(await visibleWindows()).has(dialog), { what: 'the dialog closed' });
      if (key === 'Return') {
        // Without a printer the dialog's choice is its PDF file in the home folder.
        await waitFor(() => existsSync(pdf) && readFileSync(pdf).subarray(0, 5).toString() === '%PDF-' && readFileSync(pdf).length > 1000, {
          what: 'the PDF written',
        });
      }
      // The window keeps working after it.
      await (await run.wb.tabbar()).evaluate('1');
    }
  });

  test('the find bar and the zoom sign in the dark theme', async () => {
    await (await run.wb.tabbar()).evaluate(`window.quillbeam.invoke('bridge_settings', { patch: { theme: 'dark' } })`);
    await intoPage();
    await xdotool('key', 'ctrl+plus');
    await xdotool('key', 'ctrl+f');
    const strip = await run.wb.pane(0);
    await strip.waitFor(`document.documentElement.dataset.theme === 'dark' && !!document.querySelector('[role=search]') && !!document.querySelector('button.zoom')`, {
      what: 'the dark strip with both',
    });
    await strip.insertText('双');
    await run.wb.waitForSnapshot((s) => tabOf(s, tab)?.find?.total === 17, { what: 'found in the dark' });
    // Drawn before the picture: two frames of the strip's page.
    await strip.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(0))))');
    await run.wb.screenshot('find-zoom-dark');
    await strip.press('Escape');
    await xdotool('key', 'ctrl+0');
    await run.wb.waitForSnapshot((s) => !tabOf(s, tab)?.find && tabOf(s, tab)?.zoom === 1, { what: 'closed and reset' });
    await parkPointer();
  });
});
