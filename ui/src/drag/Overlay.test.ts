import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tick } from 'svelte';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import { snapshotOf, tab } from '../lib/fixtures';
import { manualFrames, pointer } from '../lib/pointer-fixture';
import { SnapshotStore } from '../lib/snapshot.svelte';
import type { DragState, Snapshot } from '../lib/types';
import Overlay from './Overlay.svelte';

let bridge: MockBridge;

// 1280 × 820 window: "main" left (pane 1), "web-1" right (pane 2), split 3 between
// them, the dock open at the right.
function workspace(drag: DragState | null): Snapshot {
  return snapshotOf(
    [tab('main', { pane: 1, focused: true }), tab('web-1', { title: '例子', pane: 2 }), tab('web-2', { title: '另一个' })],
    [
      { slot: 0, pane: 1, tab: 'main', rect: [0, 36, 444, 784], focused: true },
      { slot: 1, pane: 2, tab: 'web-1', rect: [450, 36, 444, 784], focused: false },
    ],
    {
      drag,
      dividers: [{ slot: 0, id: 3, dir: 'row', rect: [444, 36, 6, 784], area: [0, 36, 894, 784] }],
      dock: { open: true, width: 380, rect: [900, 36, 380, 784] },
    },
  );
}

const tabDrag = (id = 'web-2'): DragState => ({
  kind: 'tab',
  id,
  title: id === 'web-2' ? '另一个' : '例子',
  drops: [
    { pane: 1, sides: ['left', 'right', 'top', 'bottom'], replace: true },
    { pane: 2, sides: ['left', 'right', 'top', 'bottom'], replace: id !== 'web-1' },
  ],
});

function renderOverlay(drag: DragState | null) {
  const store = new SnapshotStore();
  store.set(workspace(drag));
  const view = render(Overlay, { store });
  return { store, view };
}

async function report(phase: 'move' | 'up', x: number, y: number) {
  bridge.emit('tabs-pointer', { phase, x, y });
  await tick();
}

const root = () => document.querySelector<HTMLElement>('.overlay')!;

beforeEach(() => {
  bridge = installMockBridge();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('overlay, tab drag', () => {
  it('shows the target under the reported pointer and drops there once', async () => {
    const { store } = renderOverlay(tabDrag());
    await settle();
    await report('move', 20, 400);
    const target = document.querySelector<HTMLElement>('.target')!;
    expect(target.textContent).toBe('放到左侧');
    // Drawn in the view's own space, which starts below the tab bar.
    expect([target.style.left, target.style.top, target.style.width, target.style.height]).toEqual([
      '0px',
      '0px',
      '222px',
      '784px',
    ]);
    await report('move', 672, 428);
    expect(document.querySelector('.target')!.textContent).toBe('换到这一栏');

    await report('up', 672, 428);
    await report('up', 20, 400);
    expect(bridge.callsOf('tabs_drop')).toEqual([{ pane: 2, zone: 'center' }]);

    // A new drag of the same tab (the host ended the last one) is handled again.
    store.set(workspace(null));
    await tick();
    store.set(workspace(tabDrag()));
    await tick();
    expect(document.querySelector('.target')).toBeNull();
    await report('up', 20, 400);
    expect(bridge.callsOf('tabs_drop')).toEqual([
      { pane: 2, zone: 'center' },
      { pane: 1, zone: 'left' },
    ]);
  });

  it.each([
    ['on the tab bar: merge without reordering', 'web-2', 300, 36, 'tabs_drop_bar', { id: 'web-2', index: null }],
    ['over the dragged tab’s own pane: nothing to do', 'web-1', 672, 428, 'tabs_drag_cancel', {}],
    ['over the dock: no pane', 'web-2', 1000, 400, 'tabs_drag_cancel', {}],
  ])('release %s', async (_what, id, x, y, cmd, args) => {
    renderOverlay(tabDrag(id));
    await settle();
    await report('up', x, y);
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it('the tip and the target label keep out of the half the pointer is in', async () => {
    renderOverlay(tabDrag());
    await settle();
    const tip = screen.getByRole('status');
    // The content area runs from 36 to 820: its middle is at 428.
    for (const [y, high] of [
      [400, false],
      [800, true],
      [429, true],
      [100, false],
    ] as const) {
      await report('move', 672, y);
      expect(tip.classList.contains('high'), `pointer at ${y}`).toBe(high);
      expect(document.querySelector('.target')!.classList.contains('label-low')).toBe(high);
    }
    // A release on the tip's text is still no drop.
    pointer(tip.querySelector('span')!, 'pointerup', { x: 20, y: 364 });
    expect(bridge.calls).toEqual([]);
  });

  it('its own pointer is taken in window coordinates; a release on "取消" is no drop', async () => {
    renderOverlay(tabDrag());
    pointer(screen.getByRole('button', { name: '取消' }), 'pointerup', { x: 20, y: 364 });
    expect(bridge.calls).toEqual([]);
    pointer(root(), 'pointermove', { x: 20, y: 364 });
    await tick();
    expect(document.querySelector('.target')!.textContent).toBe('放到左侧');
    pointer(root(), 'pointerup', { x: 20, y: 0 });
    expect(bridge.calls).toEqual([{ cmd: 'tabs_drop_bar', args: { id: 'web-2', index: null } }]);
  });
});

describe('overlay, resizing', () => {
  it('a divider drag sets one ratio per frame, then saves and ends on release', async () => {
    const frames = manualFrames();
    renderOverlay({ kind: 'resize', id: 3 });
    await settle();
    // The pointer's last position in the frame wins: (225 − 3) / 888 = 0.25. The pointer
    // then rests there, so an earlier value kept instead would leave the divider behind it.
    await report('move', 600, 400);
    await report('move', 225, 400);
    frames.run();
    expect(bridge.callsOf('tabs_set_ratio')).toEqual([{ id: 3, ratio: 0.25, save: false }]);

    await report('move', 700, 400);
    await report('up', 447, 400);
    frames.run();
    await settle();
    expect(bridge.calls.slice(1).map((c) => [c.cmd, c.args])).toEqual([
      ['tabs_set_ratio', { id: 3, ratio: 0.5, save: true }],
      ['tabs_drag_cancel', {}],
    ]);
  });

  it('ends the drag even when saving fails', async () => {
    manualFrames();
    bridge.on('tabs_set_dock_width', () => {
      throw '写不进配置文件';
    });
    renderOverlay({ kind: 'dock', id: 0 });
    await settle();
    await report('up', 0, 400);
    await settle();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['tabs_set_dock_width', { save: true, width: 560 }],
      ['tabs_drag_cancel', {}],
    ]);
  });

  it('Escape during a dock drag cancels without saving and drops the pending width', async () => {
    const frames = manualFrames();
    renderOverlay({ kind: 'dock', id: 0 });
    await settle();
    await report('move', 700, 400);
    await fireEvent.keyDown(window, { key: 'Escape' });
    frames.run();
    await report('up', 700, 400);
    expect(bridge.calls).toEqual([{ cmd: 'tabs_drag_cancel', args: {} }]);
  });
});

describe('overlay page', () => {
  it.each([
    [tabDrag(), 'grabbing', '正在拖“另一个”：拖到某一栏的边上分出新栏（最多 4 栏），拖到中间换掉那一栏，拖回标签栏合并。松手放下，Esc 取消。'],
    [{ kind: 'dock', id: 0 }, 'col-resize', '拖动调整助手栏宽度，松手保存；Esc 取消。'],
    [{ kind: 'resize', id: 3 }, 'col-resize', '拖动调整两栏大小，松手保存；Esc 取消。'],
  ] as const)('%o: cursor and tip', (drag, cursor, tip) => {
    renderOverlay(drag as DragState);
    expect(root().style.cursor).toBe(cursor);
    expect(screen.getByRole('status').querySelector('span')!.textContent).toBe(tip);
  });

  it('a "col" divider drag shows the row-resize cursor, and the divider in the accent', () => {
    const store = new SnapshotStore();
    const snap = workspace({ kind: 'resize', id: 3 });
    snap.dividers[0].dir = 'col';
    store.set(snap);
    render(Overlay, { store });
    expect(root().style.cursor).toBe('row-resize');
    expect(document.querySelector('.divider')!.classList.contains('resizing')).toBe(true);
  });

  it('draws panes with badges, kind icons and titles, and the dock', () => {
    renderOverlay(tabDrag());
    const panes = [...document.querySelectorAll<HTMLElement>('.pane')];
    expect(panes.map((p) => [p.querySelector('.badge')?.textContent, p.querySelector('.title')?.textContent])).toEqual([
      ['1', '后台'],
      ['2', '例子'],
    ]);
    expect(panes.map((p) => p.querySelector('svg')!.dataset.kind)).toEqual(['main', 'web']);
    expect(panes[1].style.left).toBe('450px');
    expect(panes[1].style.top).toBe('0px');
    expect(document.querySelector('.dock')!.textContent).toBe('助手');
  });

  it('the cancel button and the context menu cancel; nothing is drawn without a drag', async () => {
    const { store } = renderOverlay(tabDrag());
    await fireEvent.click(screen.getByRole('button', { name: '取消' }));
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    root().dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    expect(bridge.callsOf('tabs_drag_cancel')).toEqual([{}, {}]);

    store.set(workspace(null));
    await tick();
    expect(document.querySelector('.pane')).toBeNull();
    await fireEvent.keyDown(window, { key: 'Escape' });
    await report('up', 20, 400);
    expect(bridge.calls).toHaveLength(2);
  });
});
