// A web page's right-click menu under a Chinese locale: the workbench's own Chinese items for
// a link and a field, each doing what it says; Qt's own dialogs (the page's file chooser) in
// Chinese from Qt's catalogues. The native menus are driven with xdotool as a person would.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { promisify } from 'node:util';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { listenOnLoopback } from './lib/server.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { chooseItem, dismissMenu, openMenu, parkPointer, visibleWindows, windowGeometry, xdotool } from './lib/x11.mjs';

const execFileP = promisify(execFile);
const STRIP = 36 + 34; // the tab bar and the address strip above a web tab's page

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>菜单页</title></head>
<body style="font:16px sans-serif;margin:24px">
<p><a id="link" href="/target?from=menu" style="font-size:28px">一个链接</a></p>
<p><input id="field" value="可以编辑" style="font-size:20px;width:240px"></p>
<p><input id="file" type="file" style="font-size:20px"></p>
</body></html>`;

describe('the page menu in Chinese', { timeout: 180_000 }, () => {
  let web;
  let port;
  before(async () => {
    web = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(req.url.startsWith('/target') ? '<title>目标</title>目标页' : PAGE);
    });
    port = await listenOnLoopback(web);
  });
  after(() => new Promise((resolve) => (web.closeAllConnections?.(), web.close(() => resolve()))));
  const run = useWorkbench({ name: 'page-menu', env: { LANG: 'zh_CN.UTF-8', LANGUAGE: 'zh_CN', LC_ALL: 'zh_CN.UTF-8' } });

  const address = () => `http://menu.test:${port}/`;
  const invoke = async (command, args) =>
    (await run.wb.tabbar()).evaluate(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  let page;
  let tab;

  /** Right-clicks `selector` in the page with the X pointer on it; the open menu. */
  async function menuAt(selector) {
    const { x, y } = await page.pointOf(selector);
    await xdotool('mousemove', Math.round(x), Math.round(y + STRIP));
    return openMenu(() => page.clickAt(x, y, { button: 'right' }));
  }

  test('a link’s menu opens it in a new tab and copies its address', async () => {
    tab = await invoke('tabs_new', {});
    await invoke('tabs_navigate', { id: tab, url: address() });
    page = await run.wb.page(address());
    await page.waitFor(`document.readyState === 'complete'`);

    const menu = await menuAt('#link');
    await run.wb.screenshot('page-menu-link');
    await chooseItem(menu, 0); // 在新标签页中打开链接
    const target = `http://menu.test:${port}/target?from=menu`;
    await run.wb.waitForSnapshot((s) => s.tabs.some((t) => t.url === target), { what: 'the link in a new tab' });
    await invoke('tabs_select', { id: tab });
    await run.wb.waitForSnapshot((s) => s.panes[0].tab === tab, { what: 'the page shown again' });

    await chooseItem(await menuAt('#link'), 1); // 复制链接地址
    await waitFor(
      async () => (await execFileP('xclip', ['-selection', 'clipboard', '-o']).catch(() => ({ stdout: '' }))).stdout === target,
      { what: 'the link’s address on the clipboard' },
    );
    await parkPointer();
  });

  test('a field’s menu has the edit items, greyed where they cannot act; 全选 selects the field', async () => {
    await page.click('#field');
    const menu = await menuAt('#field');
    await run.wb.screenshot('page-menu-field');
    // 撤销, 重做, 剪切, 复制, 粘贴, 粘贴为纯文本, 全选: the greyed ones are skipped by the keys.
    await dismissMenu(menu);
    await page.evaluate(`document.querySelector('#field').setSelectionRange(0, 0); 0`);
    const again = await menuAt('#field');
    // With nothing selected only 粘贴, 粘贴为纯文本 (the clipboard holds the link) and 全选 are live.
    await chooseItem(again, 2);
    await page.waitFor(`(() => { const f = document.querySelector('#field'); return f.selectionStart === 0 && f.selectionEnd === f.value.length; })()`);
    await parkPointer();
  });

  test('the page’s own menu: 查找… opens the find bar, 另存为 PDF… writes the page where the person says', async () => {
    // A spot of the page with no link, image, field or selection.
    await page.evaluate(`getSelection().removeAllRanges(); 0`);
    const spot = { x: 700, y: 500 };
    await xdotool('mousemove', spot.x, spot.y + STRIP);
    // Live items in order: 重新加载, 查找…, 打印…, 网页另存为…, 另存为 PDF…, 全选 (back and
    // forward are greyed on this first page).
    let menu = await openMenu(() => page.clickAt(spot.x, spot.y, { button: 'right' }));
    await run.wb.screenshot('page-menu-page');
    await chooseItem(menu, 1);
    await run.wb.waitForSnapshot((s) => s.tabs.find((t) => t.id === tab)?.find, { what: 'the find bar open' });
    await invoke('tabs_find_close', { id: tab });

    const documents = join(run.wb.profile.dir, 'home', 'Documents');
    mkdirSync(documents, { recursive: true });
    await xdotool('mousemove', spot.x, spot.y + STRIP);
    menu = await openMenu(() => page.clickAt(spot.x, spot.y, { button: 'right' }));
    const before = await visibleWindows();
    await chooseItem(menu, 4);
    const dialog = await waitFor(async () => [...(await visibleWindows())].find((w) => !before.has(w)), { what: 'the save dialog' });
    const at = await windowGeometry(dialog);
    await xdotool('mousemove', at.x + Math.round(at.w / 2), at.y + Math.round(at.h / 2));
    await xdotool('key', 'Return'); // the name offered: the page's title, in the documents folder
    const pdf = join(documents, '菜单页.pdf');
    await waitFor(() => existsSync(pdf) && readFileSync(pdf).subarray(0, 5).toString() === '%PDF-', { what: 'the PDF written' });

    // The same menu in the dark theme (Qt's menus take the window's palette).
    await invoke('bridge_settings', { patch: { theme: 'dark' } });
    await (await run.wb.pane(0)).waitFor(`document.documentElement.dataset.theme === 'dark'`, { what: 'the dark strip' });
    await xdotool('mousemove', spot.x, spot.y + STRIP);
    menu = await openMenu(() => page.clickAt(spot.x, spot.y, { button: 'right' }));
    await run.wb.screenshot('page-menu-page-dark');
    await dismissMenu(menu);
    await invoke('bridge_settings', { patch: { theme: 'light' } });
    await parkPointer();
  });

  test('the page’s file chooser is Qt’s dialog in Chinese, in the documents folder', async () => {
    const documents = join(run.wb.profile.dir, 'home', 'Documents');
    mkdirSync(documents, { recursive: true });
    writeFileSync(join(documents, 'quote.csv'), 'a,b\n1,2\n');
    const before = await visibleWindows();
    await page.click('#file');
    const dialog = await waitFor(async () => [...(await visibleWindows())].find((w) => !before.has(w)), {
      what: 'the file chooser',
    });
    const name = await xdotool('getwindowname', dialog);
    await run.wb.screenshot('file-chooser');
    assert.match(name, /[\u4e00-\u9fff]/, `the chooser’s title is Chinese: ${name}`);
    // A bare name is taken from the folder the chooser opened in: the documents folder.
    const at = await windowGeometry(dialog);
    await xdotool('mousemove', at.x + Math.round(at.w / 2), at.y + Math.round(at.h / 2));
    await xdotool('type', '--delay', 30, 'quote.csv');
    await xdotool('key', 'Return');
    await waitFor(async () => !(await visibleWindows()).has(dialog), { what: 'the chooser closed' });
    await page.waitFor(`document.querySelector('#file').files[0]?.name === 'quote.csv'`);
    await parkPointer();
  });
});
