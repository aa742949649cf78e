// Rearranging the workspace with the mouse, with real pointer input: the press lands in the
// tab bar (or a divider), which captures the pointer and relays it through the host to the
// overlay; the overlay shows the drop target and ends the drag. Every result is read back
// from the host's snapshot and config.json, and the overlay is checked on the real screen.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { execFile } from 'node:child_process';
import { Pointer, hoverTo, inPane, overlayTarget, startTabDrag, tabPoint } from './lib/pointer.mjs';
import { titleOf } from './lib/server.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { shownMainWindow, viewAt, xdotool } from './lib/x11.mjs';

const BAR = 36;
const DIVIDER = 6;

/** The layout as a user sees it: pane rectangles with the tabs they show, and the dividers. */
const layoutOf = (s) => ({ panes: s.panes.map((p) => [p.tab, p.rect]), dividers: s.dividers.map((d) => [d.dir, d.rect]) });

async function openWebTab(wb, url) {
  const bar = await wb.tabbar();
  const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
  await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(id)}, url: ${JSON.stringify(url)} })`);
  await (await wb.page(url)).waitFor(`document.readyState === 'complete'`);
  await wb.waitForSnapshot((s) => s.tabs.some((t) => t.id === id && t.url === url && !t.loading), { what: `${id} loaded` });
  return id;
}

/** Which view a user's pointer meets at window (x, y): the overlay or the page of `tabUrl`. */
async function onTop(wb, tabUrl, x, y) {
  return viewAt({ overlay: wb.view('overlay'), tab: await wb.page(tabUrl), main: wb.view('main') }, x, y);
}

describe('dragging tabs and dividers', { timeout: 240_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'drag' });
  const shop = () => web.server.url('shop', '/page');
  let tab; // the web tab every test moves around

  test('a tab dragged onto the right edge of its pane gets a pane of its own, saved and restored', async () => {
    const { wb } = run;
    tab = await openWebTab(wb, shop());
    const pointer = await startTabDrag(wb, tab);

    const during = await wb.snapshot();
    assert.deepEqual(during.drag.drops, [{ pane: 1, sides: ['left', 'right', 'top', 'bottom'], replace: false }]);
    // The overlay now covers the content area: the user's pointer meets it, not the page.
    const [pane] = during.panes;
    assert.equal(await onTop(wb, shop(), 640, 400), 'overlay', 'overlay on top during the drag');

    const edge = inPane(pane.rect, 0.9, 0.5);
    const target = await hoverTo(wb, pointer, edge.x, edge.y, 'right');
    assert.deepEqual(target, { zone: 'right', pane: 1, label: '放到右侧' });
    // The middle of its own pane is no target: the pane already shows this tab.
    await hoverTo(wb, pointer, 640, 400, null);
    await hoverTo(wb, pointer, edge.x, edge.y, 'right');
    const shot = await wb.screenshot('drag-tab-over-right-edge');
    const { stdout } = await promisify(execFile)('identify', ['-format', '%k', shot]);
    assert.ok(Number(stdout) > 20, `${stdout} colours in ${shot}`);

    await pointer.release();
    const snap = await wb.waitForSnapshot((s) => s.panes.length === 2 && s.drag === null, { what: 'two panes' });
    const half = (1280 - DIVIDER) / 2;
    assert.deepEqual(layoutOf(snap), {
      panes: [
        ['main', [0, BAR, half, 784]],
        [tab, [half + DIVIDER, BAR, half, 784]],
      ],
      dividers: [['row', [half, BAR, DIVIDER, 784]]],
    });
    assert.equal(snap.panes[1].focused, true, 'the new pane has the focus');
    assert.equal(await onTop(wb, shop(), 1000, 400), 'tab', 'overlay gone after the drop');

    const saved = await waitFor(() => wb.readConfig()?.tabs?.root?.dir && wb.readConfig().tabs, { what: 'the split in config.json' });
    assert.deepEqual(saved, {
      web: [{ url: shop(), title: titleOf('shop.test', '/page') }],
      root: { dir: 'row', ratio: 0.5, a: { tab: 'main' }, b: { tab: 'web:0' } },
      focus: 1,
    });

    await wb.restart();
    const back = await wb.waitForSnapshot((s) => s.panes.length === 2 && s.tabs.length === 2, { what: 'the split restored' });
    tab = back.tabs[1].id;
    assert.equal(back.tabs[1].url, shop());
    assert.deepEqual(layoutOf(back), { ...layoutOf(snap), panes: [['main', snap.panes[0].rect], [tab, snap.panes[1].rect]] });
    assert.deepEqual(back.panes.map((p) => p.focused), [false, true]);
  });

  test('a tab dropped on the middle of another pane swaps places with its tab', async () => {
    const { wb } = run;
    const before = await wb.snapshot();
    const pointer = await startTabDrag(wb, 'main');
    const middle = inPane(before.panes[1].rect, 0.5, 0.5);
    assert.deepEqual(await hoverTo(wb, pointer, middle.x, middle.y, 'center'), {
      zone: 'center',
      pane: before.panes[1].pane,
      label: '换到这一栏',
    });
    await pointer.release();
    const snap = await wb.waitForSnapshot((s) => s.drag === null && s.panes[1].tab === 'main', { what: 'the tabs swapped' });
    assert.deepEqual(layoutOf(snap), {
      panes: [
        [tab, before.panes[0].rect],
        ['main', before.panes[1].rect],
      ],
      dividers: layoutOf(before).dividers,
    });
    await waitFor(() => wb.readConfig()?.tabs?.root?.a?.tab === 'web:0', { what: 'the swap saved' });
    assert.deepEqual(wb.readConfig().tabs.root, { dir: 'row', ratio: 0.5, a: { tab: 'web:0' }, b: { tab: 'main' } });
  });

  test('a divider dragged moves the split with the pointer and is saved on release', async () => {
    const { wb } = run;
    const before = await wb.snapshot();
    const [divider] = before.dividers;
    const origin = divider.rect; // the divider view's place in the window
    const page = await wb.fixedPage('divider-0');
    const pointer = new Pointer(page);
    const y = origin[3] / 2;
    await pointer.press(DIVIDER / 2, y);
    // Window x of the pointer = view origin + position in the view at the press.
    const toWindow = (wx) => wx - origin[0];
    await pointer.move(toWindow(origin[0] + DIVIDER / 2 - 10), y, { steps: 2 });
    await wb.waitForSnapshot((s) => s.drag?.kind === 'resize' && s.drag.id === divider.id, { what: 'a resize drag' });

    const expectRect = (x) => Math.round(x - DIVIDER / 2); // the pointer holds the divider's middle
    // Positions that leave both panes their 360 px minimum, so the divider can follow exactly.
    for (const x of [500, 420, 880]) {
      await pointer.move(toWindow(x), y, { steps: 5 });
      const snap = await wb.waitForSnapshot((s) => Math.abs(s.dividers[0].rect[0] - expectRect(x)) <= 1, {
        what: `the divider following the pointer to ${x}`,
      });
      if (x === 420) await wb.screenshot('drag-divider-mid-resize');
      // The panes follow too; nothing is saved while the pointer moves.
      assert.equal(snap.panes[1].rect[0], snap.dividers[0].rect[0] + DIVIDER);
    }
    assert.equal(wb.readConfig().tabs.root.ratio, 0.5, 'not saved during the drag');

    await pointer.release(toWindow(450), y);
    const ratio = (450 - DIVIDER / 2) / (1280 - DIVIDER);
    const done = await wb.waitForSnapshot((s) => s.drag === null && Math.abs(s.dividers[0].rect[0] - expectRect(450)) <= 1, {
      what: "the drag ended at 450",
    });
    assert.deepEqual(done.panes.map((p) => p.tab), [tab, 'main']);
    await waitFor(() => Math.abs(wb.readConfig().tabs.root.ratio - ratio) < 1e-6, { what: `ratio ${ratio} saved` });
  });

  test('Escape during a divider drag puts the divider back and saves nothing', async () => {
    const { wb } = run;
    const before = await wb.snapshot();
    const saved = fs.readFileSync(wb.profile.configPath, 'utf8');
    const [divider] = before.dividers;
    const origin = divider.rect;
    const page = await wb.fixedPage('divider-0');
    const pointer = new Pointer(page);
    const y = origin[3] / 2;
    await pointer.press(DIVIDER / 2, y);
    await pointer.move(DIVIDER / 2 - 10, y, { steps: 2 });
    await wb.waitForSnapshot((s) => s.drag?.kind === 'resize', { what: 'a resize drag' });
    // 150 px to the right: both panes keep their 360 px minimum, so the divider follows.
    await pointer.move(DIVIDER / 2 + 150, y, { steps: 5 });
    await wb.waitForSnapshot((s) => Math.abs(s.dividers[0].rect[0] - (origin[0] + 150)) <= 1, {
      what: 'the divider following the pointer',
    });
    await wb.screenshot('drag-divider-before-escape');

    // The key lands where a user's would: in the divider's page, which took the press.
    await page.press('Escape');
    await wb.waitForSnapshot((s) => s.drag === null && s.dividers[0].rect[0] === origin[0], {
      what: 'the divider back where the drag started',
    });
    await wb.screenshot('drag-divider-after-escape');
    await pointer.release();
    assert.deepEqual(layoutOf(await wb.snapshot()), layoutOf(before), 'letting go afterwards changes nothing');
    assert.equal(fs.readFileSync(wb.profile.configPath, 'utf8'), saved, 'config.json untouched');
  });

  test('Escape during a tab drag cancels it and leaves the layout as it was', async () => {
    const { wb } = run;
    const before = await wb.snapshot();
    const saved = fs.readFileSync(wb.profile.configPath, 'utf8');
    const pointer = await startTabDrag(wb, tab);
    const edge = inPane(before.panes[1].rect, 0.5, 0.9);
    await hoverTo(wb, pointer, edge.x, edge.y, 'bottom');

    await (await wb.tabbar()).press('Escape');
    const snap = await wb.waitForSnapshot((s) => s.drag === null, { what: 'the drag ended' });
    assert.equal(await overlayTarget(wb), null, 'the overlay draws nothing');
    // Letting go afterwards drops nothing.
    await pointer.release();
    assert.deepEqual(layoutOf(await wb.snapshot()), layoutOf(before));
    assert.deepEqual(layoutOf(snap), layoutOf(before));
    assert.equal(await onTop(wb, shop(), before.panes[0].rect[0] + 100, 400), 'tab', 'the overlay is off the screen');
    assert.equal(fs.readFileSync(wb.profile.configPath, 'utf8'), saved, 'config.json untouched');
  });

  test('a tab dragged back into the bar merges its pane away', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const pointer = await startTabDrag(wb, tab);
    await pointer.move(640, 400, { steps: 3 });
    const home = await tabPoint(bar, tab);
    await pointer.move(home.x + 30, 18, { steps: 3 });
    // Over the bar the overlay shows no target and the bar offers the merge.
    await hoverTo(wb, pointer, home.x + 30, 18, null);
    await bar.waitFor(`document.querySelector('.merge-note')?.textContent === '松手放回标签栏（合并这一栏）'`);
    await pointer.release();

    const snap = await wb.waitForSnapshot((s) => s.panes.length === 1 && s.drag === null, { what: 'one pane' });
    assert.deepEqual(layoutOf(snap), { panes: [['main', [0, BAR, 1280, 784]]], dividers: [] });
    assert.deepEqual(snap.tabs.map((t) => t.id), ['main', tab], 'the tab stays in the bar');
    await waitFor(() => wb.readConfig()?.tabs?.root?.tab === 'main', { what: 'the merge saved' });
  });
});

describe('four panes', { timeout: 240_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'drag-four' });

  test('take no fifth: the edges offer nothing, a drop there is refused', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const invoke = (cmd, args) => bar.evaluate(`window.quillbeam.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
    const tabs = [];
    for (const site of ['shop', 'other', 'third', 'fourth']) tabs.push(await openWebTab(wb, web.server.url(site, '/')));
    // Two columns of two: four panes fit the 1280 × 784 content area only that way.
    for (const [id, zone] of [[tabs[0], 'right'], [tabs[1], 'bottom'], [tabs[2], 'bottom']]) {
      const snap = await wb.snapshot();
      const pane = zone === 'right' ? snap.panes[0].pane : snap.panes[snap.panes.length === 2 ? 0 : 2].pane;
      await invoke('tabs_drag_start', { id, kind: 'tab' });
      assert.equal(await invoke('tabs_drop', { pane, zone }), true, `${id} to ${zone}`);
    }
    const four = await wb.waitForSnapshot((s) => s.panes.length === 4, { what: 'four panes' });
    assert.deepEqual(four.panes.map((p) => p.tab), [tabs[3], tabs[1], tabs[0], tabs[2]]);

    // "main" is the one tab left in the bar only.
    const pointer = await startTabDrag(wb, 'main');
    const { drops } = (await wb.snapshot()).drag;
    assert.deepEqual(drops, four.panes.map((p) => ({ pane: p.pane, sides: [], replace: true })));
    // The right edge of the first pane falls back to replacing its tab.
    const edge = inPane(four.panes[0].rect, 0.95, 0.5);
    assert.equal((await hoverTo(wb, pointer, edge.x, edge.y, 'center')).pane, four.panes[0].pane);
    await wb.screenshot('drag-four-panes-edge-replaces');
    await pointer.release();
    const swapped = await wb.waitForSnapshot((s) => s.drag === null && s.panes[0].tab === 'main', { what: 'the replace' });
    assert.deepEqual(layoutOf(swapped), { ...layoutOf(four), panes: [['main', four.panes[0].rect], ...layoutOf(four).panes.slice(1)] });

    // The host refuses an edge drop outright.
    await invoke('tabs_drag_start', { id: tabs[3], kind: 'tab' });
    assert.equal(await invoke('tabs_drop', { pane: swapped.panes[1].pane, zone: 'right' }), false);
    const after = await wb.waitForSnapshot((s) => s.drag === null);
    assert.deepEqual(layoutOf(after), layoutOf(swapped));
  });
});

describe('a small window', { timeout: 240_000 }, () => {
  const web = useTestServer();
  const run = useWorkbench({ name: 'drag-small' });

  test('at 960 × 640 the tip gives way: a drop on the bottom edge of the lower pane lands, the tip in sight', async () => {
    const { wb } = run;
    const win = await shownMainWindow();
    await xdotool('windowsize', win, 960, 640);
    await wb.waitForSnapshot((s) => s.window[0] === 960 && s.window[1] === 640, { what: 'the window at 960×640' });
    const lower = await openWebTab(wb, web.server.url('shop', '/page'));
    const moved = await openWebTab(wb, web.server.url('other', '/page'));
    const bar = await wb.tabbar();
    await bar.evaluate(`window.quillbeam.invoke('tabs_drag_start', { id: ${JSON.stringify(lower)}, kind: 'tab' })`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_drop', { pane: 1, zone: 'bottom' })`);
    const two = await wb.waitForSnapshot((s) => s.drag === null && s.panes.length === 2, { what: 'two panes, one above the other' });

    const pointer = await startTabDrag(wb, moved);
    const tipAt = () => wb.view('overlay').evaluate(`(() => { const r = document.querySelector('.overlay .tip').getBoundingClientRect(); return [r.left, r.top + ${BAR}, r.width, r.height]; })()`);
    const inside = ([x, y, w, h], p) => p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h;
    // The pointer up in the top pane ("main" there takes a side, nothing else): the tip rests
    // at the bottom centre.
    await hoverTo(wb, pointer, 30, two.panes[0].rect[1] + 60, 'left');
    const resting = await tipAt();
    const spot = { x: 480, y: resting[1] + resting[3] / 2 };
    assert.ok(spot.y > two.panes[1].rect[1] + two.panes[1].rect[3] * 0.7, `the tip rests in the lower pane's bottom zone (${resting})`);
    assert.deepEqual(await hoverTo(wb, pointer, spot.x, spot.y, 'bottom'), { zone: 'bottom', pane: two.panes[1].pane, label: '放到下方' });
    const moving = await waitFor(async () => {
      const r = await tipAt();
      return !inside(r, spot) && r;
    }, { what: 'the tip out of the pointer’s way' });
    assert.ok(moving[2] > 0 && moving[1] >= BAR, `the tip still in sight (${moving})`);
    await wb.screenshot('drag-small-window-bottom-edge');
    await pointer.release();
    // The dragged tab leaves the top pane for a pane of its own under the lower one.
    const rectOf = (s, id) => s.panes.find((p) => p.tab === id)?.rect;
    await wb.waitForSnapshot((s) => s.drag === null && rectOf(s, moved)?.[1] > rectOf(s, lower)?.[1], {
      what: 'the dragged tab in a pane below the one it was dropped on',
    });
  });
});
