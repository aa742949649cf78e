// The main ("后台") view on the connected site's pages: links that leave the site become web
// tabs, LinkedIn goes to the system browser, local addresses go nowhere, and the back office
// stays where it was.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { titleOf } from './lib/server.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const MARK = 'window.__stillHere = true';
const MARKED = 'window.__stillHere === true';

describe('main view on the site', { timeout: 180_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench(() => ({
    name: 'main-view',
    config: { site: web.server.url('site').replace(/\/$/, '') },
  }));
  let main;
  let sitePage;

  test('the main view loads a page of the configured site', async () => {
    main = run.wb.view('main');
    sitePage = web.server.url('site', '/links');
    // As the host enters the site: from the browser side. (A script on the connect screen
    // cannot send the view to a remote address: own pages are local content.)
    await main.navigate(sitePage);
    await main.waitFor(
      `location.href === ${JSON.stringify(sitePage)} && document.readyState === 'complete' && document.title === ${JSON.stringify(titleOf('site.test', '/links'))}`,
    );
    await main.evaluate(MARK);
    // A page of the site is not a tab of its own: the snapshot still has "main" alone.
    assert.deepEqual((await run.wb.snapshot()).tabs.map((t) => t.id), ['main']);
  });

  test('a local link does nothing and a LinkedIn link goes to the system browser', async () => {
    const { wb } = run;
    // Handled in order: once LinkedIn has reached the system, the local link was decided.
    await main.click('#to-local');
    await main.click('#to-linkedin');
    await waitFor(() => wb.profile.openedExternally().length > 0, { what: 'the LinkedIn link handed to the system' });
    assert.deepEqual(wb.profile.openedExternally(), ['https://www.linkedin.com/in/someone']);
    assert.deepEqual((await wb.snapshot()).tabs.map((t) => t.id), ['main'], 'no tab opened');
    assert.equal(await main.evaluate(`${MARKED} && location.href`), sitePage);
    assert.ok(!web.server.requests.some((r) => r.host === 'localhost'), 'nothing asked the local address');
  });

  test('a link to another site opens an active web tab and the back office stays', async () => {
    const { wb } = run;
    const other = web.server.url('other', '/');
    await main.click('#to-other');
    const snap = await wb.waitForSnapshot((s) => s.tabs.length === 2, { what: 'a new tab' });
    const tab = snap.tabs[1];
    assert.deepEqual(
      { kind: tab.kind, url: tab.url, focused: tab.focused, pane: snap.panes[0].tab },
      { kind: 'web', url: other, focused: true, pane: tab.id },
    );
    const page = await wb.page(other);
    await page.waitFor(`document.title === ${JSON.stringify(titleOf('other.test', '/'))}`);
    assert.equal(await main.evaluate(`${MARKED} && location.href`), sitePage);

    // Back to "后台" with a click on its tab: the same page, never reloaded.
    const bar = await wb.tabbar();
    await bar.click('[data-tab-id="main"] [role=tab]');
    const back = await wb.waitForSnapshot((s) => s.panes[0].tab === 'main', { what: 'main shown again' });
    assert.equal(back.tabs.find((t) => t.id === 'main').focused, true);
    assert.equal(await main.evaluate(`${MARKED} && location.href`), sitePage);
    assert.deepEqual(await main.evaluate('[innerWidth, innerHeight]'), [back.panes[0].rect[2], back.panes[0].rect[3]]);
  });
});
