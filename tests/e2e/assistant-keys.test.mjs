// Ctrl+J pressed as a real key (an X key event through xdotool): in a web page that has the
// keyboard it opens the assistant dock at the right edge and gives the assistant page the
// keyboard; pressed again inside the assistant page it closes the dock, and the page is back at
// its start address.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startWorkbench } from './lib/program.mjs';
import { useTestServer } from './lib/suite.mjs';
import { connectedProfile, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { waitFor } from './lib/wait.mjs';
import { xdotool } from './lib/x11.mjs';

const ADDR_HEIGHT = 34;

describe('Ctrl+J as a real key', { timeout: 180_000 }, () => {
  const site = useDemoSite();
  const web = useTestServer();
  let wb;
  let main;
  let bar;

  before(async () => {
    const profile = await connectedProfile(site.current, 'assistant-keys');
    wb = await startWorkbench({ profile, name: 'assistant-keys' });
    main = wb.view('main');
    bar = await wb.tabbar();
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    await main.evaluate(`window.quillbeam.listen('workbench-event', (e) => { if (e.agent) (window.__heard ||= []).push(e.agent); })`);
  });
  afterEach(() => wb?.assertNoPageErrors());
  after(async () => {
    if (wb) {
      await wb.stop();
      wb.profile.remove();
    }
  });

  test('opens the dock from a web page, and closes it from inside the assistant page', async () => {
    const url = web.server.url('shop', '/page');
    const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: ${JSON.stringify(url)} })`);
    const shown = await wb.waitForSnapshot((s) => s.tabs.some((t) => t.id === id && t.url === url && !t.loading), {
      what: 'the web tab loaded',
    });
    // A real click into the page, so its view has the keyboard.
    const [x, y, w] = shown.panes.find((p) => p.tab === id).rect;
    await xdotool('mousemove', Math.round(x + w / 2), Math.round(y + ADDR_HEIGHT + 200));
    await xdotool('click', 1);
    const page = await wb.page(url);
    await page.waitFor('document.hasFocus()', { what: 'the web page has the keyboard' });
    // A modifier pressed alone is no shortcut: the page may hear Control going down.
    await page.evaluate(`window.__keys = []; addEventListener('keydown', (e) => {
      if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) window.__keys.push(e.key);
    }, true)`);

    await xdotool('key', 'ctrl+j');
    const snapshot = await wb.waitForSnapshot((s) => s.dock.open === true, { what: 'the dock open' });
    const start = site.current.url('/admin/desktop/assistant');
    const assistant = await wb.page((t) => t.url === start, { timeout: 20_000 });
    await assistant.waitFor(`document.readyState === 'complete'`);
    assert.equal(await assistant.evaluate('innerWidth'), snapshot.dock.width ?? 380);
    await waitFor(async () => (await main.evaluate('window.__heard || []')).some((e) => e.type === 'dock' && e.open), {
      what: 'the dock event',
    });
    await assistant.waitFor('document.hasFocus()', { what: 'the assistant page has the keyboard' });
    assert.deepEqual(await page.evaluate('window.__keys'), [], 'the web page never heard Ctrl+J');

    // Inside the assistant page: closes, and the page goes back to where it started.
    await assistant.evaluate(`history.pushState(null, '', '?talked=1')`);
    await xdotool('key', 'ctrl+j');
    await wb.waitForSnapshot((s) => s.dock.open === false, { what: 'the dock closed' });
    await waitFor(async () => (await main.evaluate('window.__heard')).some((e) => e.type === 'dock' && e.open === false), {
      what: 'the closing event',
    });
    await waitFor(async () => (await wb.targets()).some((t) => t.url === start), { what: 'the page back at its start' });
  });

  test('a real click on the tab bar’s assistant button gives the assistant page the keyboard', async () => {
    await wb.waitForSnapshot((s) => s.dock.open === false, { what: 'the dock closed' });
    const box = await bar.evaluate(`(() => { const r = document.querySelector('button.assistant').getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
    await xdotool('mousemove', Math.round(box[0]), Math.round(box[1]));
    await xdotool('click', 1);
    await wb.waitForSnapshot((s) => s.dock.open === true, { what: 'the dock open' });
    const assistant = await wb.page((t) => t.url === site.current.url('/admin/desktop/assistant'), { timeout: 20_000 });
    await assistant.waitFor('document.hasFocus()', { what: 'the assistant page has the keyboard' });
  });
});
