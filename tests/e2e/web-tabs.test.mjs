// Ordinary web tabs, driven through the tab bar and the address strip with real input: open,
// type an address, follow links of every kind, refuse the bridge to remote pages, close.
import { beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { titleOf } from './lib/server.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const ADDR_HEIGHT = 34;

/** Sets a mark in the page's window: it survives only as long as the document does. */
const MARK = 'window.__stillHere = true';
const MARKED = 'window.__stillHere === true';

describe('web tabs', { timeout: 180_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'web-tabs' });
  let tabId; // the web tab opened by the first test

  const tabOf = (snap, id) => snap.tabs.find((t) => t.id === id);

  /** Types `text` into the address box of pane `slot` like a user (click, type, Enter). */
  async function typeAddress(slot, text) {
    const pane = await run.wb.pane(slot);
    await pane.click('input[aria-label="网址"]');
    await pane.waitFor('document.activeElement?.getAttribute("aria-label") === "网址"');
    await pane.insertText(text);
    await pane.press('Enter');
  }

  test('"+" opens the start page, and an address typed there loads in the pane', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    await bar.click('button[aria-label="新建标签页"]');

    const opened = await wb.waitForSnapshot((s) => s.tabs.length === 2 && s.tabs[1].focused, { what: 'a new focused tab' });
    const fresh = opened.tabs[1];
    tabId = fresh.id;
    assert.match(tabId, /^web-\d+$/);
    assert.deepEqual({ kind: fresh.kind, url: fresh.url, closable: fresh.closable }, { kind: 'web', url: null, closable: true });
    assert.equal(opened.panes[0].tab, tabId);

    const pane = await wb.pane(0);
    const start = await pane.waitFor(`document.querySelector('h1')?.textContent === '新标签页' && {
      size: [innerWidth, innerHeight],
      placeholder: document.querySelector('input[aria-label="网址"]').placeholder,
    }`);
    // A new tab's start page fills the whole pane.
    assert.deepEqual(start, { size: [opened.panes[0].rect[2], opened.panes[0].rect[3]], placeholder: '输入网址，或输入关键词用必应搜索' });

    const address = web.server.url('shop', '/page');
    const title = titleOf('shop.test', '/page');
    await typeAddress(0, address);

    const page = await wb.page(address);
    await page.waitFor(`document.readyState === 'complete' && document.title === ${JSON.stringify(title)}`);
    const snap = await wb.waitForSnapshot((s) => tabOf(s, tabId).title === title && !tabOf(s, tabId).loading, {
      what: 'the page title in the snapshot',
    });
    assert.equal(tabOf(snap, tabId).url, address);
    assert.equal(tabOf(snap, tabId).notice, null);

    // The page sits in the pane below the 34 px address strip.
    const rect = snap.panes.find((p) => p.tab === tabId).rect;
    assert.deepEqual(await page.evaluate('[innerWidth, innerHeight]'), [rect[2], rect[3] - ADDR_HEIGHT]);
    assert.deepEqual(await pane.waitFor(`innerHeight === ${ADDR_HEIGHT} && [innerWidth, innerHeight]`), [rect[2], ADDR_HEIGHT]);

    // The strip now shows the address with the history buttons.
    const strip = await pane.waitFor(`(() => {
      const box = document.querySelector('input[aria-label="网址"]');
      if (!box || box.value !== ${JSON.stringify(address)}) return null;
      return ['后退', '前进', '刷新'].map((l) => !!document.querySelector('button[aria-label="' + l + '"]'));
    })()`);
    assert.deepEqual(strip, [true, true, true]);

    // The tab bar shows the page's title.
    await bar.waitFor(`document.querySelector('[data-tab-id="${tabId}"] .title')?.textContent === ${JSON.stringify(title)}`, {
      what: 'the title in the tab bar',
    });
  });

  test("the tab bar shows the site's own icon", async () => {
    const bar = await run.wb.tabbar();
    const drawn = await bar.waitFor(`(() => {
      const icon = document.querySelector('[data-tab-id="${tabId}"] img.favicon');
      if (!icon || !icon.complete || icon.naturalWidth === 0) return null;
      return { icon: icon.src, size: [icon.naturalWidth, icon.naturalHeight] };
    })()`, { what: 'the favicon in the tab bar' });
    assert.deepEqual(drawn, { icon: web.server.url('shop', '/favicon.ico'), size: [16, 16] });
  });

  describe('links inside a web tab', () => {
    const links = () => web.server.url('shop', '/links');
    let page;

    beforeEach(async () => {
      // Each case starts on a fresh load of the links page, typed into the strip.
      const { wb } = run;
      if (page) await page.evaluate('window.__old = true');
      await typeAddress(0, links());
      await wb.waitForSnapshot((s) => tabOf(s, tabId).url === links() && !tabOf(s, tabId).loading, { what: 'the links page' });
      page = await wb.page(links());
      await page.waitFor(
        `!window.__old && document.readyState === 'complete' && document.title === ${JSON.stringify(titleOf('shop.test', '/links'))}`,
      );
      await page.evaluate(MARK);
    });

    const cases = [
      { name: 'LinkedIn is refused with a notice in the strip', link: '#to-linkedin', notice: '工作台不打开领英' },
      { name: 'a local address is ignored', link: '#to-local' },
      { name: 'a mail link goes to the system', link: '#to-mail' },
    ];
    for (const c of cases) {
      test(`${c.name}; the tab stays on its page`, async () => {
        const { wb } = run;
        const openedBefore = wb.profile.openedExternally().length;
        await page.click(c.link);
        if (c.notice) {
          const pane = await wb.pane(0);
          const shown = await pane.waitFor(`document.querySelector('[role=alert]')?.textContent`, { what: 'a notice in the strip' });
          assert.equal(shown, c.notice);
        } else {
          // A mail link reaches the system; a local link leaves no trace, so a mail link
          // clicked after it (links are decided in order) shows that it was decided.
          if (c.link !== '#to-mail') await page.click('#to-mail');
          await waitFor(() => wb.profile.openedExternally().length > openedBefore, { what: 'the mail link handed to the system' });
          assert.deepEqual(wb.profile.openedExternally().slice(openedBefore), ['mailto:someone@example.com']);
        }
        // The link was decided before the notice or the mail link above showed: a page that
        // was let through would be loading now.
        assert.equal(await page.evaluate(`${MARKED} && location.href`), links(), 'the page stayed');
        const snap = await wb.snapshot();
        const tab = tabOf(snap, tabId);
        assert.deepEqual(
          { tabs: snap.tabs.length, url: tab.url, loading: tab.loading, notice: tab.notice },
          { tabs: 2, url: links(), loading: false, notice: c.notice ?? null },
          'the tab still describes the links page',
        );
        const box = await (await wb.pane(0)).evaluate(`document.querySelector('input[aria-label="网址"]').value`);
        assert.equal(box, links(), 'the address box');
        assert.ok(!web.server.requests.some((r) => r.host === 'localhost'), 'nothing asked the local address');
      });
    }

    test('a link to a new window opens a new focused tab; this one stays; a script alone opens none', async () => {
      const { wb } = run;
      const blank = web.server.url('other', '/blank');
      await page.click('#to-blank');
      const snap = await wb.waitForSnapshot((s) => s.tabs.length === 3, { what: 'a third tab' });
      const opened = snap.tabs[2];
      assert.deepEqual(
        { url: opened.url, focused: opened.focused, shown: snap.panes[0].tab },
        { url: blank, focused: true, shown: opened.id },
      );
      const popup = await wb.page(blank);
      await popup.waitFor(`document.title === ${JSON.stringify(titleOf('other.test', '/blank'))}`);
      assert.equal(await page.evaluate(`${MARKED} && location.href`), links());
      assert.equal(tabOf(snap, tabId).url, links());

      // A page's script alone opens no tabs (DevTools evaluation is no user gesture); a click
      // still does. Requests are decided in order: once the click's tab is there, the scripted
      // ones were dropped.
      await page.evaluate(`for (let n = 0; n < 10; n++) window.open(${JSON.stringify(blank)} + '?n=' + n); true`);
      await page.click('#to-blank');
      const after = await wb.waitForSnapshot((s) => s.tabs.length > 3, { what: 'the clicked link’s tab' });
      assert.equal(after.tabs.length, 4, 'only the click opened a tab');
      assert.ok(!after.tabs.some((t) => t.url?.includes('?n=')), 'no scripted pop-up became a tab');
      // Leave the tabs as the link left them.
      const extra = after.tabs[3].id;
      await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('tabs_close', { id: ${JSON.stringify(extra)} })`);
      await wb.waitForSnapshot((s) => s.tabs.length === 3, { what: 'the extra tab closed' });
    });
  });

  test('a remote page in a web tab cannot call or listen to the workbench', async () => {
    const page = await run.wb.page(web.server.url('shop', '/links'));
    assert.equal(await page.evaluate('typeof window.quillbeam?.invoke'), 'function', 'the bridge is there');
    const cases = [
      [`window.quillbeam.invoke('tabs_state')`, '这个页面不能使用工作台功能“tabs_state”'],
      [`window.quillbeam.invoke('tabs_close', { id: ${JSON.stringify(tabId)} })`, '这个页面不能使用工作台功能“tabs_close”'],
      [`window.quillbeam.invoke('bridge_settings', { patch: { theme: 'dark' } })`, '这个页面不能使用工作台功能“bridge_settings”'],
      [`window.quillbeam.listen('tabs-changed', () => {})`, '这个页面不能接收工作台的通知'],
    ];
    for (const [call, error] of cases) assert.deepEqual(await page.settle(call), { ok: false, error }, call);
    assert.ok((await run.wb.snapshot()).tabs.some((t) => t.id === tabId), 'the refused close did nothing');
    assert.notEqual(run.wb.readConfig()?.settings?.theme, 'dark', 'the refused settings change wrote nothing');
  });

  test('the × of a tab closes it and its web view', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const before = await wb.snapshot();
    const webTabs = before.tabs.filter((t) => t.kind === 'web');
    assert.equal(webTabs.length, 2);
    for (const tab of webTabs.reverse()) {
      await bar.click(`[data-tab-id="${tab.id}"] button[aria-label="关闭“${tab.title}”"]`);
      const snap = await wb.waitForSnapshot((s) => !s.tabs.some((t) => t.id === tab.id), { what: `${tab.id} gone` });
      assert.ok(snap.panes.every((p) => p.tab !== tab.id));
      await wb.waitForNoTarget(tab.url);
      await bar.waitFor(`!document.querySelector('[data-tab-id="${tab.id}"]')`);
    }
    const after = await wb.snapshot();
    assert.deepEqual(after.tabs.map((t) => t.id), ['main']);
    assert.deepEqual(after.panes.map((p) => p.tab), ['main']);
    // The workspace is saved without them.
    await waitFor(() => wb.readConfig()?.tabs?.web?.length === 0, { what: 'config.json without web tabs' });
  });
});
