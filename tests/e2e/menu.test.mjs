// The tab's native context menu: a right click on a tab in the bar pops up a Qt menu at the
// mouse, which is driven from outside with xdotool like a user would (arrow keys, Return,
// Escape); what each item did is read back from the host's snapshot.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { tabPoint } from './lib/pointer.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { chooseItem, dismissMenu, openMenu, parkPointer, xdotool } from './lib/x11.mjs';

describe('tab context menu', { timeout: 180_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'menu' });
  const shop = () => web.server.url('shop', '/page');
  let tab;

  /**
   * Right-clicks tab `id` with the X pointer resting on it (the menu opens at the mouse; the
   * window sits at the screen's top-left corner) and returns the open menu.
   */
  async function menuOf(id) {
    const bar = await run.wb.tabbar();
    const { x, y } = await tabPoint(bar, id);
    await xdotool('mousemove', Math.round(x), Math.round(y));
    const menu = await openMenu(() => bar.clickAt(x, y, { button: 'right' }));
    assert.deepEqual([menu.geometry.x, menu.geometry.y], [Math.round(x), Math.round(y)], 'the menu opens at the mouse');
    return menu;
  }

  test('"在右侧分屏" puts the tab in a new pane on the right; Escape chooses nothing', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    tab = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(tab)}, url: ${JSON.stringify(shop())} })`);
    const before = await wb.waitForSnapshot((s) => s.tabs[1]?.url === shop() && !s.tabs[1].loading, { what: 'the tab loaded' });

    // A chosen item reaches the host while its menu closes, before the menu's window is gone
    // (dismissMenu waits for that): the snapshot below already shows any wrong choice.
    await dismissMenu(await menuOf(tab));
    assert.deepEqual((await wb.snapshot()).panes, before.panes, 'Escape left the workspace alone');

    await chooseItem(await menuOf(tab), 0);
    const snap = await wb.waitForSnapshot((s) => s.panes.length === 2, { what: 'two panes' });
    assert.deepEqual(
      snap.panes.map((p) => [p.tab, p.focused]),
      [
        ['main', false],
        [tab, true],
      ],
    );
    assert.equal(snap.dividers[0].dir, 'row');
    await waitFor(() => wb.readConfig()?.tabs?.root?.dir === 'row', { what: 'the split saved' });
    await parkPointer();
  });

  test('"合并这一栏" folds the tab\'s pane back into the bar', async () => {
    const { wb } = run;
    // Two panes, the tab shown: split right, split down, merge, unsplit, (separator), close.
    const menu = await menuOf(tab);
    await wb.screenshot('menu-of-a-shown-tab-two-panes');
    await chooseItem(menu, 2);
    const snap = await wb.waitForSnapshot((s) => s.panes.length === 1, { what: 'one pane' });
    assert.deepEqual(snap.panes.map((p) => p.tab), ['main']);
    assert.deepEqual(snap.tabs.map((t) => t.id), ['main', tab], 'the tab stays in the bar');
    await waitFor(() => wb.readConfig()?.tabs?.root?.tab === 'main', { what: 'the merge saved' });
    await parkPointer();
  });

  test('"关闭标签" closes the tab and its page', async () => {
    const { wb } = run;
    // One pane, the tab not shown: split right, split down, (separator), close.
    await chooseItem(await menuOf(tab), 2);
    const snap = await wb.waitForSnapshot((s) => s.tabs.length === 1, { what: 'the tab closed' });
    assert.deepEqual(snap.panes.map((p) => p.tab), ['main']);
    await wb.waitForNoTarget(shop());
    await waitFor(() => wb.readConfig()?.tabs?.web?.length === 0, { what: 'config.json without the tab' });
    await parkPointer();
  });
});
