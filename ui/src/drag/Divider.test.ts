import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tick } from 'svelte';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import { pane, snapshotOf, tab } from '../lib/fixtures';
import { manualFrames, pointer } from '../lib/pointer-fixture';
import { SnapshotStore } from '../lib/snapshot.svelte';
import type { Snapshot } from '../lib/types';
import Divider from './Divider.svelte';
import DockDivider from './DockDivider.svelte';

let bridge: MockBridge;

// Two panes side by side, split 3; the dock open at the right.
const split = (): Snapshot =>
  snapshotOf([tab('main', { focused: true, pane: 1 }), tab('web-1', { pane: 2 })], [pane(0, 'main', true), pane(1, 'web-1')], {
    dividers: [{ slot: 0, id: 3, dir: 'row', rect: [447, 36, 6, 784], area: [0, 36, 894, 784] }],
    dock: { open: true, width: 380, rect: [900, 36, 380, 784] },
  });

function storeOf(snap: Snapshot): SnapshotStore {
  const store = new SnapshotStore();
  store.set(snap);
  return store;
}

beforeEach(() => {
  bridge = installMockBridge();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('divider page', () => {
  it.each([
    ['row', 'vertical', '拖动调整左右两栏宽度，双击恢复一半一半'],
    ['col', 'horizontal', '拖动调整上下两栏高度，双击恢复一半一半'],
  ] as const)('a "%s" split is a %s separator', (dir, orientation, label) => {
    const snap = split();
    snap.dividers[0].dir = dir;
    render(Divider, { store: storeOf(snap), slot: 0 });
    const sep = screen.getByRole('separator');
    expect(sep.getAttribute('aria-orientation')).toBe(orientation);
    expect(sep.getAttribute('aria-label')).toBe(label);
    expect(sep.title).toBe(label);
  });

  it('a slot without a divider is empty', () => {
    render(Divider, { store: storeOf(split()), slot: 1 });
    expect(screen.queryByRole('separator')).toBeNull();
  });

  it('a press with less than 3 px of travel is no drag; a double click halves and saves', async () => {
    manualFrames();
    render(Divider, { store: storeOf(split()), slot: 0 });
    const sep = screen.getByRole('separator');
    pointer(sep, 'pointerdown', { x: 3, y: 300, screenX: 500, screenY: 400 });
    pointer(sep, 'pointermove', { screenX: 502, screenY: 402 });
    pointer(sep, 'pointerup', { screenX: 502, screenY: 402 });
    await fireEvent.dblClick(sep);
    expect(bridge.calls).toEqual([{ cmd: 'tabs_set_ratio', args: { id: 3, ratio: 0.5, save: true } }]);
  });

  it('reports window positions from the screen travel, once per frame, and the release at once', async () => {
    const frames = manualFrames();
    render(Divider, { store: storeOf(split()), slot: 0 });
    const sep = screen.getByRole('separator');
    // Pressed 3 px into the view, at window (450, 336).
    pointer(sep, 'pointerdown', { x: 3, y: 300, screenX: 500, screenY: 400 });
    await tick();
    expect(sep.classList.contains('pressed')).toBe(true);
    // The host moves the view under the pointer: client positions lie, screen ones do not.
    pointer(sep, 'pointermove', { x: 0, y: 300, screenX: 480, screenY: 400 });
    pointer(sep, 'pointermove', { x: 0, y: 300, screenX: 470, screenY: 401 });
    expect(bridge.callsOf('tabs_drag_start')).toEqual([{ id: '3', kind: 'resize' }]);
    expect(bridge.callsOf('tabs_drag_pointer')).toEqual([]);
    frames.run();
    expect(bridge.callsOf('tabs_drag_pointer')).toEqual([{ phase: 'move', x: 420, y: 337 }]);

    pointer(sep, 'pointermove', { screenX: 460, screenY: 401 });
    pointer(sep, 'pointerup', { screenX: 450, screenY: 400 });
    frames.run();
    expect(bridge.callsOf('tabs_drag_pointer').slice(1)).toEqual([{ phase: 'up', x: 400, y: 336 }]);
    await tick();
    expect(sep.classList.contains('pressed')).toBe(false);
  });

  it('a refused start forgets the drag', async () => {
    const frames = manualFrames();
    bridge.on('tabs_drag_start', () => {
      throw '分隔条不对';
    });
    render(Divider, { store: storeOf(split()), slot: 0 });
    const sep = screen.getByRole('separator');
    pointer(sep, 'pointerdown', { screenX: 500, screenY: 400 });
    pointer(sep, 'pointermove', { screenX: 520, screenY: 400 });
    await settle();
    frames.run();
    pointer(sep, 'pointermove', { screenX: 530, screenY: 400 });
    pointer(sep, 'pointerup', { screenX: 530, screenY: 400 });
    frames.run();
    expect(bridge.callsOf('tabs_drag_pointer')).toEqual([]);
  });

  it('Escape during a drag cancels it; pointer cancel only forgets it', async () => {
    manualFrames();
    render(Divider, { store: storeOf(split()), slot: 0 });
    const sep = screen.getByRole('separator');
    pointer(sep, 'pointerdown', { screenX: 500, screenY: 400 });
    pointer(sep, 'pointermove', { screenX: 510, screenY: 400 });
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(bridge.callsOf('tabs_drag_cancel')).toEqual([{}]);
    pointer(sep, 'pointerup', { screenX: 510, screenY: 400 });

    pointer(sep, 'pointerdown', { screenX: 500, screenY: 400 });
    pointer(sep, 'pointermove', { screenX: 510, screenY: 400 });
    pointer(sep, 'pointercancel');
    pointer(sep, 'pointerup', { screenX: 510, screenY: 400 });
    expect(bridge.callsOf('tabs_drag_cancel')).toHaveLength(1);
    expect(bridge.callsOf('tabs_drag_pointer').filter((a) => a.phase === 'up')).toEqual([]);
  });
});

describe('dock divider page', () => {
  it('is shown only with an open dock that has a place', () => {
    const store = storeOf({ ...split(), dock: { open: false, width: 380, rect: null } });
    render(DockDivider, { store });
    expect(screen.queryByRole('separator')).toBeNull();
  });

  it('drags from just left of the dock and resets to 380 on double click', async () => {
    const frames = manualFrames();
    render(DockDivider, { store: storeOf(split()) });
    const sep = screen.getByRole('separator', { name: '拖动调整助手栏宽度，双击恢复默认宽度' });
    expect(sep.getAttribute('aria-orientation')).toBe('vertical');
    pointer(sep, 'pointerdown', { x: 3, y: 100, screenX: 1000, screenY: 500 });
    pointer(sep, 'pointermove', { screenX: 900, screenY: 500 });
    frames.run();
    pointer(sep, 'pointerup', { screenX: 900, screenY: 500 });
    expect(bridge.callsOf('tabs_drag_start')).toEqual([{ id: '0', kind: 'dock' }]);
    expect(bridge.callsOf('tabs_drag_pointer')).toEqual([
      { phase: 'move', x: 797, y: 136 },
      { phase: 'up', x: 797, y: 136 },
    ]);
    await fireEvent.dblClick(sep);
    expect(bridge.callsOf('tabs_set_dock_width')).toEqual([{ save: true, width: 380 }]);
  });
});
