// Pictures of the tab bar, the address strips and the overlay as a user sees them, kept in
// the artifacts folder to be looked at: light and dark, 1280 × 820 and 960 × 640, twelve tabs
// in four panes, a tab dragged over each target. Beside the pictures, what the pictures are
// about is checked: the overflow signs and the list of all tabs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { startTabDrag, overlayTarget, inPane } from './lib/pointer.mjs';
import { chooseItem, openMenu, shownMainWindow, xdotool } from './lib/x11.mjs';
import { waitFor } from './lib/wait.mjs';

const SIZES = [
  [1280, 820],
  [960, 640],
];

describe('screens', { timeout: 300_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'screens' });

  test('twelve tabs in four panes, light and dark, at two window sizes, with a drag over each target', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const invoke = (cmd, args = {}) => bar.evaluate(`window.quillbeam.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
    const ids = [];
    for (let i = 0; i < 11; i++) {
      const id = await invoke('tabs_new');
      ids.push(id);
      if (i < 6) await invoke('tabs_navigate', { id, url: web.server.url(['shop', 'other', 'site'][i % 3], i % 2 ? '/second' : '/page') });
    }
    // Four panes: three of the tabs with pages split off to the right and below.
    const splits = [
      [ids[0], 'right'],
      [ids[1], 'bottom'],
      [ids[2], 'bottom'],
    ];
    for (const [id, zone] of splits) {
      const snap = await wb.snapshot();
      await invoke('tabs_drag_start', { id, kind: 'tab' });
      await invoke('tabs_drop', { pane: snap.panes.at(-1).pane, zone });
      await wb.waitForSnapshot((s) => s.drag === null && s.panes.some((p) => p.tab === id), { what: `${id} in a pane` });
    }
    await wb.waitForSnapshot((s) => s.panes.length === 4 && s.tabs.length === 12, { what: 'twelve tabs, four panes' });

    const win = await shownMainWindow();
    for (const [w, h] of SIZES) {
      await xdotool('windowsize', win, w, h);
      await wb.waitForSnapshot((s) => s.window[0] === w && s.window[1] === h, { what: `the window at ${w}×${h}` });
      for (const theme of ['light', 'dark']) {
        await invoke('bridge_settings', { patch: { theme } });
        await bar.waitFor(`document.documentElement.dataset.theme === '${theme}'`);
        const name = `screens-${w}x${h}-${theme}`;
        // Nothing hidden at the left; at 960 px some tabs lie beyond the right edge, and say so.
        const signs = await bar.waitFor(`(() => {
          const list = document.querySelector('.tablist');
          if (Math.abs(list.scrollLeft) > 0.5) list.scrollLeft = 0;
          return {
            before: document.querySelector('.more.before')?.getAttribute('aria-label') ?? null,
            after: document.querySelector('.more.after')?.getAttribute('aria-label') ?? null,
            all: !!document.querySelector('button[aria-label="所有标签"]'),
            overflowing: list.scrollWidth > list.clientWidth + 1,
          };
        })()`);
        assert.equal(signs.before, null, `${name}: nothing hidden before the first tab`);
        assert.equal(!!signs.after, signs.overflowing, `${name}: the sign shows exactly when tabs lie beyond the edge (${JSON.stringify(signs)})`);
        assert.equal(signs.all, signs.overflowing, `${name}: the list of all tabs with the sign`);
        await wb.screenshot(name);

        // A tab not shown in any pane, dragged over each pane's middle and each edge of the first pane.
        const snap = await wb.snapshot();
        const hidden = snap.tabs.find((t) => t.pane == null && t.id !== 'main').id;
        const pointer = await startTabDrag(wb, hidden);
        const first = snap.panes[0].rect;
        const spots = [
          ...snap.panes.map((p, i) => [`pane${i + 1}-center`, inPane(p.rect, 0.5, 0.55)]),
          ['pane1-left', inPane(first, 0.05, 0.5)],
          ['pane1-right', inPane(first, 0.95, 0.5)],
          ['pane1-top', inPane(first, 0.5, 0.08)],
          ['pane1-bottom', inPane(first, 0.5, 0.92)],
        ];
        const seen = [];
        for (const [spot, { x, y }] of spots) {
          await pointer.move(x, y, { steps: 3 });
          const target = await waitFor(async () => {
            const t = await overlayTarget(wb);
            return t && (await wb.view('overlay').evaluate('document.querySelector(".overlay .tip") !== null')) && t;
          }, { what: `a target at ${spot}` });
          seen.push(`${spot}:${target.zone}`);
          await wb.screenshot(`${name}-drag-${spot}`);
        }
        await invoke('tabs_drag_cancel');
        await pointer.release();
        await wb.waitForSnapshot((s) => s.drag === null, { what: 'the drag ended' });
        assert.ok(seen.every((s) => !s.endsWith(':undefined')), seen.join(' '));
      }
    }

    // The list of all tabs: a native menu in bar order; choosing "后台" selects it.
    await wb.waitForSnapshot((s) => s.window[0] === 960, { what: 'still 960 px' });
    const menu = await openMenu(() => bar.click('button[aria-label="所有标签"]'));
    await wb.screenshot('screens-all-tabs-menu');
    await chooseItem(menu, 0);
    await wb.waitForSnapshot((s) => s.tabs.find((t) => t.focused)?.id === 'main', { what: '"后台" chosen from the list' });
  });
});
