// The workbench's shortcuts pressed as real keys (X key events through xdotool, which reach
// the program the way a keyboard does) while a web page in a web tab has the keyboard; and the
// history buttons greyed out while there is nothing to go back or forward to.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { listenOnLoopback, titleOf } from './lib/server.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { xdotool } from './lib/x11.mjs';

const ADDR_HEIGHT = 34;

/** Records in the page every key it hears; survives as long as the document does. */
const EAR = `(() => {
  if (!window.__keys) {
    window.__keys = [];
    addEventListener('keydown', (e) => {
      if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return; // a modifier alone is no shortcut
      window.__keys.push((e.ctrlKey ? 'ctrl+' : '') + (e.altKey ? 'alt+' : '') + e.key);
    }, true);
  }
  return true;
})()`;

describe('shortcuts as real keys in a web page', { timeout: 180_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'keys' });
  // A page that never finishes loading, for Esc.
  let slow;
  const held = [];
  before(async () => {
    const server = createServer((req, res) => {
      held.push(res);
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.write('<!doctype html><title>慢</title><p>');
    });
    const port = await listenOnLoopback(server);
    slow = { url: `http://slow.test:${port}/`, close: () => new Promise((r) => (server.closeAllConnections(), server.close(r))) };
  });
  after(async () => {
    for (const res of held) res.destroy();
    await slow?.close();
  });

  const focusedOf = (s) => s.tabs.find((t) => t.focused).id;
  const tabOf = (s, id) => s.tabs.find((t) => t.id === id);

  /** Opens a web tab at `url` through the host and waits until its page has loaded. */
  async function openTab(url) {
    const { wb } = run;
    const bar = await wb.tabbar();
    const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: ${JSON.stringify(url)} })`);
    await wb.waitForSnapshot((s) => tabOf(s, id)?.url === url && !tabOf(s, id).loading, { what: `${id} loaded` });
    return id;
  }

  /** A real click into the shown page of `id`: the X pointer and button, so the view takes the keyboard. */
  async function clickInto(id) {
    const { wb } = run;
    const snap = await wb.snapshot();
    const [x, y, w] = snap.panes.find((p) => p.tab === id).rect;
    await xdotool('mousemove', Math.round(x + w / 2), Math.round(y + ADDR_HEIGHT + 200));
    await xdotool('click', 1);
    const page = await wb.page(tabOf(snap, id).url);
    await page.evaluate(EAR);
    await page.waitFor('document.hasFocus()', { what: 'the page has the keyboard' });
    return page;
  }

  test('each shortcut works while the page has the keyboard, and the page never hears it', async () => {
    const { wb } = run;
    const first = await openTab(web.server.url('shop', '/page'));
    const second = await openTab(web.server.url('other', '/page'));
    let page = await clickInto(second);

    // An ordinary key reaches the page: the keyboard really is there.
    await xdotool('key', 'a');
    await page.waitFor(`window.__keys.includes('a')`, { what: 'the page heard "a"' });

    // Tab by number and in bar order: "后台", first, second.
    const keys = [
      ['ctrl+1', 'main'],
      ['ctrl+9', second],
      ['ctrl+2', first],
      ['ctrl+Tab', second],
      ['ctrl+Tab', 'main'],
      ['ctrl+shift+Tab', second],
    ];
    for (const [key, expected] of keys) {
      await xdotool('key', key);
      await wb.waitForSnapshot((s) => focusedOf(s) === expected, { what: `${expected} focused by ${key}` });
      // The keyboard follows to the chosen tab's page; keys keep working from there.
      if (expected === second) page = await wb.page(web.server.url('other', '/page'));
    }
    await page.waitFor('document.hasFocus()', { what: 'the keyboard back in the page' });
    assert.deepEqual(await page.evaluate('window.__keys.filter((k) => k.startsWith("ctrl+"))'), [], 'the page heard no shortcut');

    // Ctrl+L: the keyboard in the strip's address box; typing goes there.
    await xdotool('key', 'ctrl+l');
    const strip = await wb.pane(0);
    await strip.waitFor(`document.hasFocus() && document.activeElement?.getAttribute('aria-label') === '网址'`, {
      what: 'the address box has the keyboard',
    });
    await xdotool('key', 'Escape'); // the box's own Esc: back to the address, out of the box
    await strip.waitFor(`document.activeElement?.getAttribute('aria-label') !== '网址'`, { what: 'out of the box' });

    // Ctrl+T from the page: a new tab whose start page has the keyboard in its address box.
    page = await clickInto(second);
    await xdotool('key', 'ctrl+t');
    const opened = await wb.waitForSnapshot((s) => s.tabs.length === 4 && tabOf(s, focusedOf(s)).url === null, {
      what: 'a new tab by Ctrl+T',
    });
    const fresh = focusedOf(opened);
    await strip.waitFor(`document.hasFocus() && document.activeElement?.getAttribute('aria-label') === '网址'
      && document.querySelector('h1')?.textContent === '新标签页'`, { what: 'the start page address box focused' });
    const third = web.server.url('shop', '/second');
    await xdotool('type', '--delay', 20, third);
    await xdotool('key', 'Return');
    await wb.waitForSnapshot((s) => tabOf(s, fresh).url === third && !tabOf(s, fresh).loading, {
      what: 'the typed address loaded in the new tab',
    });

    // Ctrl+W in that page closes its tab.
    await clickInto(fresh);
    await xdotool('key', 'ctrl+w');
    await wb.waitForSnapshot((s) => !tabOf(s, fresh) && s.tabs.length === 3, { what: `${fresh} closed by Ctrl+W` });
    assert.ok(!(await wb.findTarget(third)), 'its page is gone');
  });

  test('F5, Ctrl+R, Alt+Left, Alt+Right and Esc drive the page; back and forward are greyed without history', async () => {
    const { wb } = run;
    const start = web.server.url('shop', '/');
    const id = await openTab(start);
    const strip = await wb.pane(0);
    const buttons = `[...document.querySelectorAll('button[aria-label="后退"], button[aria-label="前进"]')].map((b) => b.disabled)`;
    await strip.waitFor(`JSON.stringify(${buttons}) === '[true,true]'`, { what: 'both greyed on a first page' });

    let page = await clickInto(id);
    // A link in the page; the history now has a page before.
    const next = web.server.url('shop', '/second');
    await page.evaluate(`location.href = ${JSON.stringify(next)}`);
    await wb.waitForSnapshot((s) => tabOf(s, id).url === next && !tabOf(s, id).loading && tabOf(s, id).canGoBack, {
      what: 'the second page, with history behind it',
    });
    await strip.waitFor(`JSON.stringify(${buttons}) === '[false,true]'`, { what: 'back enabled, forward greyed' });

    page = await clickInto(id);
    await xdotool('key', 'alt+Left');
    const back = await wb.waitForSnapshot((s) => tabOf(s, id).url === start && !tabOf(s, id).loading, { what: 'back by Alt+Left' });
    assert.deepEqual([tabOf(back, id).canGoBack, tabOf(back, id).canGoForward], [false, true]);
    await strip.waitFor(`JSON.stringify(${buttons}) === '[true,false]'`, { what: 'forward enabled, back greyed' });
    await (await wb.page(start)).waitFor('document.hasFocus()');
    await xdotool('key', 'alt+Right');
    await wb.waitForSnapshot((s) => tabOf(s, id).url === next && !tabOf(s, id).loading, { what: 'forward by Alt+Right' });

    // A reload gives the page a new document: the mark set in the old one is gone.
    for (const key of ['F5', 'ctrl+r']) {
      page = await clickInto(id);
      await page.evaluate('window.__mark = true');
      await xdotool('key', key);
      await page.waitFor('window.__mark !== true && document.readyState === "complete"', { what: `reloaded by ${key}` });
    }

    // Esc while a page loads stops it; the server sees the request given up.
    page = await clickInto(id);
    const asked = held.length;
    await page.evaluate(`location.href = ${JSON.stringify(slow.url)}`);
    await wb.waitForSnapshot((s) => tabOf(s, id).loading && held.length > asked, { what: 'the slow page loading' });
    await xdotool('key', 'Escape');
    await wb.waitForSnapshot((s) => !tabOf(s, id).loading, { what: 'stopped by Esc' });
  });
});

describe('shortcuts as real keys in the tab bar', { timeout: 120_000 }, () => {
  const run = useWorkbench({ name: 'keys-bar' });

  test('Ctrl+T and Ctrl+W with the keyboard in the tab bar', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const { x, y } = await bar.pointOf('[role=tab]');
    await xdotool('mousemove', Math.round(x), Math.round(y));
    await xdotool('click', 1);
    await bar.waitFor('document.hasFocus()', { what: 'the tab bar has the keyboard' });
    await xdotool('key', 'ctrl+t');
    const opened = await wb.waitForSnapshot((s) => s.tabs.length === 2, { what: 'a new tab by Ctrl+T' });
    const fresh = opened.tabs[1].id;
    await (await wb.pane(0)).waitFor(`document.hasFocus() && document.activeElement?.getAttribute('aria-label') === '网址'`, {
      what: 'the new tab address box focused',
    });
    await xdotool('key', 'ctrl+w');
    await wb.waitForSnapshot((s) => s.tabs.length === 1 && !s.tabs.some((t) => t.id === fresh), { what: 'closed by Ctrl+W' });
  });
});
