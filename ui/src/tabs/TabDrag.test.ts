import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tick } from 'svelte';
import { fireEvent, render } from '@testing-library/svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import { pane, snapshotOf, tab } from '../lib/fixtures';
import { manualFrames, pointer } from '../lib/pointer-fixture';
import { SnapshotStore } from '../lib/snapshot.svelte';
import type { DragState, Snapshot } from '../lib/types';
import TabBar from './TabBar.svelte';
import { insertionIndex } from './drag.svelte';

let bridge: MockBridge;
let frames: ReturnType<typeof manualFrames>;

// "main" 80 px wide, then 200 px tabs: centres 40, 180, 380, 580.
const widths: Record<string, [number, number]> = {
  main: [0, 80],
  'web-1': [80, 200],
  'web-2': [280, 200],
  'web-3': [480, 200],
};

function workspace(over: Partial<Snapshot> = {}): Snapshot {
  return snapshotOf(
    [tab('main', { focused: true, pane: 1 }), tab('web-1', { pane: 2 }), tab('web-2'), tab('web-3')],
    [pane(0, 'main', true), pane(1, 'web-1')],
    over,
  );
}

const tabDrag = (id: string): DragState => ({ kind: 'tab', id, title: id, drops: [] });

function renderBar(snap = workspace()) {
  const store = new SnapshotStore();
  store.set(snap);
  render(TabBar, { store });
  for (const el of document.querySelectorAll<HTMLElement>('[data-tab-id]')) {
    const [left, width] = widths[el.dataset.tabId!];
    el.getBoundingClientRect = () => ({ left, width, top: 4, height: 32 }) as DOMRect;
  }
  return store;
}

const tabEl = (id: string) => document.querySelector<HTMLElement>(`[data-tab-id="${id}"]`)!;
const button = (id: string) => tabEl(id).querySelector<HTMLElement>('[role="tab"]')!;
// The downloads button asks for its list once on mounting; that call is not the drag's.
const commands = () => bridge.calls.map((c) => c.cmd).filter((cmd) => cmd !== 'downloads_state');

/** Presses `id` at (x, 20) and drags it to (x2, y2); events go to the button holding the capture. */
function dragTo(id: string, x: number, x2: number, y2: number) {
  pointer(button(id), 'pointerdown', { x, y: 20 });
  pointer(button(id), 'pointermove', { x: x2, y: y2 });
}

function release(id: string, x: number, y: number) {
  pointer(button(id), 'pointerup', { x, y });
  button(id).click();
}

beforeEach(() => {
  bridge = installMockBridge();
  frames = manualFrames();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('insertionIndex', () => {
  it.each([
    [[], 100, 0],
    [[380, 580], 0, 0],
    [[380, 580], 380, 1],
    [[380, 580], 381, 1],
    [[380, 580], 579, 1],
    [[380, 580], 900, 2],
  ])('centres %j, pointer at %d → %d', (centres, x, expected) => {
    expect(insertionIndex(centres, x)).toBe(expected);
  });
});

describe('dragging a tab', () => {
  it.each([
    ['5 px is an ordinary click', 103, 24, false],
    ['6 px starts a drag', 106, 20, true],
  ])('%s', async (_what, x, y, drags) => {
    renderBar();
    dragTo('web-1', 100, x, y);
    release('web-1', x, y);
    await settle();
    expect(bridge.callsOf('tabs_drag_start')).toEqual(drags ? [{ id: 'web-1', kind: 'tab' }] : []);
    // The click that ends a drag selects nothing.
    expect(bridge.callsOf('tabs_select')).toEqual(drags ? [] : [{ id: 'web-1' }]);
  });

  it.each([
    ['web-1 past web-2', 'web-1', 500, 1],
    ['web-3 to the front', 'web-3', 5, 0],
    ['web-1 after the last', 'web-1', 900, 2],
    ['"main" is never reordered', 'main', 500, null],
  ])('drop in the bar: %s', async (_what, id, x, index) => {
    renderBar();
    const [left] = widths[id];
    dragTo(id, left + 10, x, 20);
    await tick();
    expect(tabEl(id).classList.contains('dragging')).toBe(true);
    expect(document.querySelector('.insert-line') != null).toBe(index != null);
    release(id, x, 20);
    expect(bridge.callsOf('tabs_drop_bar')).toEqual([{ id, index }]);
    expect(commands()).not.toContain('tabs_drag_pointer');
    await tick();
    expect(tabEl(id).classList.contains('dragging')).toBe(false);
  });

  it('outside the bar reports the pointer once per frame and hands the release to the overlay', () => {
    renderBar();
    dragTo('web-2', 300, 300, 200);
    pointer(button('web-2'), 'pointermove', { x: 320, y: 300 });
    expect(bridge.callsOf('tabs_drag_pointer')).toEqual([]);
    frames.run();
    expect(bridge.callsOf('tabs_drag_pointer')).toEqual([{ phase: 'move', x: 320, y: 300 }]);

    pointer(button('web-2'), 'pointermove', { x: 330, y: 310 });
    release('web-2', 340, 320);
    frames.run();
    expect(bridge.callsOf('tabs_drag_pointer').slice(1)).toEqual([{ phase: 'up', x: 340, y: 320 }]);
    expect(commands()).not.toContain('tabs_drop_bar');
    expect(commands()).not.toContain('tabs_select');
  });

  it('coming back over the bar tells the overlay once, so it drops its target', () => {
    renderBar();
    dragTo('web-2', 300, 300, 200);
    frames.run();
    pointer(button('web-2'), 'pointermove', { x: 300, y: 30 });
    pointer(button('web-2'), 'pointermove', { x: 310, y: 30 });
    frames.run();
    pointer(button('web-2'), 'pointermove', { x: 320, y: 30 });
    frames.run();
    expect(bridge.callsOf('tabs_drag_pointer')).toEqual([
      { phase: 'move', x: 300, y: 200 },
      { phase: 'move', x: 300, y: 30 },
    ]);
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['pointer cancel', () => pointer(button('web-1'), 'pointercancel')],
  ])('%s ends the drag without a drop', async (_what, end) => {
    renderBar();
    dragTo('web-1', 100, 100, 200);
    await end();
    release('web-1', 500, 20);
    frames.run();
    expect(commands()).toEqual(['tabs_drag_start', 'tabs_drag_cancel']);
  });

  it('a refused start forgets the drag', async () => {
    bridge.on('tabs_drag_start', () => {
      throw '拖的东西不对';
    });
    renderBar();
    dragTo('web-1', 100, 100, 200);
    await settle();
    frames.run();
    pointer(button('web-1'), 'pointermove', { x: 120, y: 220 });
    release('web-1', 500, 20);
    frames.run();
    expect(commands()).toEqual(['tabs_drag_start']);
  });

  it('ends quietly once the host has ended the drag, but not on a snapshot from before it began', async () => {
    const store = renderBar();
    dragTo('web-1', 100, 500, 20);
    store.set(workspace());
    await tick();
    expect(tabEl('web-1').classList.contains('dragging')).toBe(true);

    store.set(workspace({ drag: tabDrag('web-1') }));
    await tick();
    store.set(workspace());
    await tick();
    expect(tabEl('web-1').classList.contains('dragging')).toBe(false);
    release('web-1', 500, 20);
    frames.run();
    expect(commands()).toEqual(['tabs_drag_start']);
  });

  it.each([
    ['the dragged tab is in a pane', 'web-1', workspace(), 20, true],
    ['outside the bar', 'web-1', workspace(), 200, false],
    ['the dragged tab is in no pane', 'web-2', workspace(), 20, false],
    ['one pane only', 'web-1', workspace({ panes: [pane(0, 'web-1', true)] }), 20, false],
  ])('merge note: %s', async (_what, id, snap, y, shown) => {
    renderBar(snap);
    dragTo(id, widths[id][0] + 10, 500, y);
    await tick();
    const note = document.querySelector('.merge-note');
    expect(note?.textContent ?? null).toBe(shown ? '松手放回标签栏（合并这一栏）' : null);
    expect(document.querySelector('.tabbar')!.classList.contains('merging')).toBe(shown);
  });
});
