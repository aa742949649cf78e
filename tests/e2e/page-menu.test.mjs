// A web page's right-click menu under a Chinese locale: the workbench's own Chinese items for
// a link, a selection, a field and the page, each doing what it says (the selection's search
// and the page's source in new tabs, the developer tools when the setting is on); Qt's own
// dialogs (the page's file chooser) in Chinese from Qt's catalogues. The native menus are
// driven with xdotool as a person would.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { promisify } from 'node:util';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { listenOnLoopback } from './lib/server.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { chooseItem, dismissMenu, openMenu, parkPointer, visibleWindows, windowGeometry, xdotool } from './lib/x11.mjs';

const execFileP = promisify(execFile);
const STRIP = 36 + 34; // the tab bar and the address strip above a web tab's page
const CLOSE_WINDOW = join(dirname(fileURLToPath(import.meta.url)), 'lib', 'close-window.py');
const WORDS = '铜管 3/4" & 阀门';

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>菜单页</title></head>
<body style="font:16px sans-serif;margin:24px">
<p><a id="link" href="/target?from=menu" style="font-size:28px">一个链接</a></p>
<p><input id="field" value="可以编辑" style="font-size:20px;width:240px"></p>
<p><input id="file" type="file" style="font-size:20px"></p>
<p id="words" style="font-size:20px">铜管 3/4" &amp; 阀门</p>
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
  const spot = { x: 700, y: 500 }; // a spot of the page with no link, image, field or selection

  const address = () => `http://menu.test:${port}/`;
  const invoke = async (command, args) =>
    (await run.wb.tabbar()).evaluate(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  let page;
  let tab;

  /** The page's own menu, at a spot with nothing under it. */
  async function pageMenu() {
    await page.evaluate(`getSelection().removeAllRanges(); 0`);
    await xdotool('mousemove', spot.x, spot.y + STRIP);
    return openMenu(() => page.clickAt(spot.x, spot.y, { button: 'right' }));
  }

  /**
   * Runs `act` and waits for the one new tab it opens, shown in the page's pane and focused.
   * Returns the new tab's snapshot entry.
   */
  async function newTabBeside(act, what) {
    const before = new Set((await run.wb.snapshot()).tabs.map((t) => t.id));
    await act();
    const snap = await run.wb.waitForSnapshot((s) => s.tabs.some((t) => !before.has(t.id) && t.url), { what });
    const opened = snap.tabs.find((t) => !before.has(t.id));
    assert.equal(snap.panes.length, 1);
    assert.equal(snap.panes[0].tab, opened.id, `${what}: shown in the page's pane`);
    assert.ok(opened.focused, `${what}: focused`);
    return opened;
  }

  async function chooseLast(menu) {
    await xdotool('key', '--delay', 60, 'Up', 'Return');
    await waitFor(async () => !(await visibleWindows()).has(menu.id), { what: 'the menu closed' });
  }

  async function closeAndShowPage(id) {
    await invoke('tabs_close', { id });
    await invoke('tabs_select', { id: tab });
    await run.wb.waitForSnapshot((s) => s.panes[0].tab === tab && !s.tabs.some((t) => t.id === id), { what: 'the page shown again' });
  }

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

  test('a selection’s menu copies it and searches it on 百度 in a new tab beside the page', async () => {
    await page.evaluate(`getSelection().selectAllChildren(document.querySelector('#words')); 0`);
    const menu = await menuAt('#words');
    await run.wb.screenshot('page-menu-selection');
    // 复制, 用百度搜索“铜管 3/4" & 阀门”
    const results = await newTabBeside(() => chooseItem(menu, 1), 'the search results in a new tab');
    assert.equal(results.url, `https://www.baidu.com/s?wd=${encodeURIComponent(WORDS)}`);
    await closeAndShowPage(results.id);
    await parkPointer();
  });

  test('a field’s menu has the edit items, greyed where they cannot act; 全选 selects the field, whose text it then searches', async () => {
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
    // The selected text: the search comes last.
    const results = await newTabBeside(async () => chooseLast(await menuAt('#field')), 'the field’s text searched');
    assert.equal(results.url, `https://www.baidu.com/s?wd=${encodeURIComponent('可以编辑')}`);
    await closeAndShowPage(results.id);
    await parkPointer();
  });

  test('the page’s own menu: 查找… opens the find bar, 另存为 PDF… writes the page where the person says', async () => {
    // Live items in order: 重新加载, 查找…, 打印…, 网页另存为…, 另存为 PDF…, 全选, 查看网页源代码
    // (back and forward are greyed on this first page).
    let menu = await pageMenu();
    await run.wb.screenshot('page-menu-page');
    await chooseItem(menu, 1);
    await run.wb.waitForSnapshot((s) => s.tabs.find((t) => t.id === tab)?.find, { what: 'the find bar open' });
    await invoke('tabs_find_close', { id: tab });

    const documents = join(run.wb.profile.dir, 'home', 'Documents');
    mkdirSync(documents, { recursive: true });
    menu = await pageMenu();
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
    menu = await pageMenu();
    await run.wb.screenshot('page-menu-page-dark');
    await dismissMenu(menu);
    await invoke('bridge_settings', { patch: { theme: 'light' } });
    await parkPointer();
  });

  test('查看网页源代码 and Ctrl+U show the page’s markup in a view-source tab beside it; no source of the workbench’s pages', async () => {
    const source = `view-source:${address()}`;
    // The last item, 查看网页源代码, with 检查 left out while the developer setting is off.
    let menu = await pageMenu();
    const height = menu.geometry.h;
    let opened = await newTabBeside(() => chooseItem(menu, 6), 'the source in a new tab');
    assert.equal(opened.url, source);
    const markup = await run.wb.page(source);
    await markup.waitFor(`document.body.innerText.includes('<a id="link" href="/target?from=menu"')`, {
      what: 'the page’s markup shown',
    });
    await closeAndShowPage(opened.id);

    // The item's key, pressed in the page.
    await xdotool('mousemove', spot.x, spot.y + STRIP);
    opened = await newTabBeside(() => xdotool('key', 'ctrl+u'), 'Ctrl+U’s source in a new tab');
    assert.equal(opened.url, source);
    await closeAndShowPage(opened.id);

    // The web tabs' address check takes the source of a web page and of nothing else.
    for (const [url, error] of [
      ['view-source:quillbeam-app://workbench/index.html#/tabs', '只能打开网页链接'],
      ['view-source:file:///etc/passwd', '只能打开网页链接'],
      [`view-source:http://127.0.0.1:${port}/`, '不能打开本机地址'],
    ])
      assert.deepEqual(await (await run.wb.tabbar()).settle(`window.quillbeam.invoke('tabs_navigate', ${JSON.stringify({ id: tab, url })})`),
        { ok: false, error }, url);
    menu = await pageMenu();
    assert.equal(menu.geometry.h, height, 'the same menu as before');
    await dismissMenu(menu);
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

  test('检查 is there only with the developer setting on, and opens the developer tools for the page', async () => {
    // The developer tools' windows, by their title (the program's name follows).
    const tools = async () => {
      const found = [];
      for (const id of await visibleWindows())
        if ((await xdotool('getwindowname', id).catch(() => '')).startsWith('开发者工具 - 菜单页 ')) found.push(id);
      return found;
    };
    const off = await pageMenu();
    await dismissMenu(off);
    await invoke('bridge_settings', { patch: { devTools: true } });
    const on = await pageMenu();
    await run.wb.screenshot('page-menu-inspect');
    assert.ok(on.geometry.h > off.geometry.h, `one item more: ${on.geometry.h} against ${off.geometry.h}`);
    await chooseLast(on); // the last item
    const [window] = await waitFor(async () => ((await tools()).length ? tools() : null), { what: 'the developer tools’ window' });
    // The tools' page names the page it inspects.
    await run.wb.waitForTarget((t) => t.url.startsWith('devtools://') && t.title.includes(`menu.test:${port}`));
    await run.wb.screenshot('page-menu-devtools');

    // Asked again: the same window. Closed, it goes; the setting off, the item goes.
    await chooseLast(await pageMenu());
    assert.deepEqual(await tools(), [window], 'the same window, and no other');
    await execFileP('python3', [CLOSE_WINDOW, window]);
    await waitFor(async () => (await tools()).length === 0, { what: 'the developer tools closed' });
    await invoke('bridge_settings', { patch: { devTools: false } });
    const again = await pageMenu();
    assert.equal(again.geometry.h, off.geometry.h);
    await dismissMenu(again);
    await parkPointer();
  });
});

describe('the page menu’s settings on the back office’s workbench settings page', { timeout: 120_000 }, () => {
  const site = useDemoSite();
  const run = useConnectedWorkbench(site, 'page-menu-settings');

  test('the search site and 开发者工具 are read there and changed for the workbench', async () => {
    const { wb } = run;
    const main = wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    await main.evaluate(`document.querySelector('[data-testid="nav-workbench"]').click(); 0`);
    const shows = (searchSite, devTools) =>
      main.waitFor(
        `(() => { const s = document.getElementById('setting-search-site'), t = document.getElementById('setting-dev-tools');
          return s && !s.disabled && s.value === ${JSON.stringify(searchSite)} && t.checked === ${devTools}; })()`,
        { what: `the card showing ${searchSite}, developer tools ${devTools}` },
      );
    await shows('baidu', false);

    await main.click('#setting-dev-tools');
    await main.evaluate(`(() => { const s = document.getElementById('setting-search-site'); s.value = 'bing';
      s.dispatchEvent(new Event('change')); return 0; })()`);
    await waitFor(() => {
      const settings = wb.readConfig()?.settings;
      return settings?.devTools === true && settings?.searchSite === 'bing';
    }, { what: 'both settings in config.json' });

    // A change made elsewhere shows on the page.
    await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('bridge_settings', { patch: { searchSite: 'google', devTools: false } })`);
    await shows('google', false);
  });
});
