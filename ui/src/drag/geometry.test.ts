import { describe, expect, it } from 'vitest';
import type { DividerEntry, DropEntry, PaneEntry, Rect } from '../lib/types';
import { dividerRatio, dockWidth, dropTarget } from './geometry';

const paneAt = (slot: number, rect: Rect): PaneEntry => ({ slot, pane: slot + 1, tab: `t${slot}`, rect, focused: false });

// Two panes side by side in a 1280 × 820 window, as the host lays them out.
const sideBySide = [paneAt(0, [0, 36, 637, 784]), paneAt(1, [643, 36, 637, 784])];
const allSides: DropEntry['sides'] = ['left', 'right', 'top', 'bottom'];
const drops: DropEntry[] = [
  { pane: 1, sides: allSides, replace: true },
  // The dragged tab's own pane: nothing to replace.
  { pane: 2, sides: ['left', 'right'], replace: false },
];

// A square pane makes the ties exact.
const square = [paneAt(0, [0, 0, 100, 100])];
const squareAll: DropEntry[] = [{ pane: 1, sides: allSides, replace: true }];

describe('dropTarget', () => {
  it.each([
    ['near the left edge', sideBySide, drops, 10, 400, { pane: 1, zone: 'left', box: [0, 36, 318.5, 784] }],
    ['left edge is inside', sideBySide, drops, 0, 400, { pane: 1, zone: 'left', box: [0, 36, 318.5, 784] }],
    ['near the right edge', sideBySide, drops, 600, 400, { pane: 1, zone: 'right', box: [318.5, 36, 318.5, 784] }],
    ['near the top', sideBySide, drops, 318, 60, { pane: 1, zone: 'top', box: [0, 36, 637, 392] }],
    ['near the bottom', sideBySide, drops, 318, 800, { pane: 1, zone: 'bottom', box: [0, 428, 637, 392] }],
    ['the middle replaces', sideBySide, drops, 318, 424, { pane: 1, zone: 'center', box: [0, 36, 637, 784] }],
    ['right edge is outside (divider gap)', sideBySide, drops, 637, 400, null],
    ['above the panes (tab bar)', sideBySide, drops, 318, 20, null],
    ['side allowed in the second pane', sideBySide, drops, 1270, 400, { pane: 2, zone: 'right', box: [961.5, 36, 318.5, 784] }],
    ['side not allowed, nothing to replace', sideBySide, drops, 960, 40, null],
    ['middle of the dragged tab’s own pane', sideBySide, drops, 960, 400, null],
    ['tie left/top goes to left', square, squareAll, 10, 10, { pane: 1, zone: 'left', box: [0, 0, 50, 100] }],
    ['tie right/top goes to right', square, squareAll, 90, 10, { pane: 1, zone: 'right', box: [50, 0, 50, 100] }],
    ['the dead centre is the middle', square, squareAll, 50, 50, { pane: 1, zone: 'center', box: [0, 0, 100, 100] }],
    ['0.3 exactly is the middle', square, squareAll, 30, 50, { pane: 1, zone: 'center', box: [0, 0, 100, 100] }],
    ['just inside 0.3 is the side', square, squareAll, 29.9, 50, { pane: 1, zone: 'left', box: [0, 0, 50, 100] }],
    // Four panes: no side is possible, another tab's pane is still replaced.
    ['edge without sides falls back to the middle', square, [{ pane: 1, sides: [], replace: true }], 2, 50, { pane: 1, zone: 'center', box: [0, 0, 100, 100] }],
    ['pane missing from drops', square, [], 50, 50, null],
    ['pane with an unknown size', [paneAt(0, [0, 36, null, 784])], squareAll, 10, 400, null],
  ] as const)('%s', (_what, panes, dropList, x, y, expected) => {
    expect(dropTarget([...panes], [...dropList] as DropEntry[], x, y)).toEqual(expected);
  });
});

describe('dividerRatio', () => {
  const row: Pick<DividerEntry, 'dir' | 'area'> = { dir: 'row', area: [0, 36, 1280, 784] };
  const col: Pick<DividerEntry, 'dir' | 'area'> = { dir: 'col', area: [643, 36, 637, 784] };
  it.each([
    ['row, pointer at the middle', row, 640, 999, 0.5],
    ['row, a quarter in', row, 3 + 1274 / 4, 0, 0.25],
    ['row, far left clamps', row, 0, 400, 0.05],
    ['row, beyond the right clamps', row, 5000, 400, 0.95],
    ['col uses y from the area top', col, 0, 36 + 3 + 389, 0.5],
    ['col, above the area clamps', col, 900, 0, 0.05],
    ['unknown area', { dir: 'row', area: [null, 36, 1280, 784] }, 640, 400, 0.5],
    ['area no wider than the divider', { dir: 'row', area: [0, 36, 6, 784] }, 3, 400, 0.5],
  ] as const)('%s', (_what, divider, x, y, expected) => {
    expect(dividerRatio(divider as Pick<DividerEntry, 'dir' | 'area'>, x, y)).toBeCloseTo(expected, 10);
  });
});

describe('dockWidth', () => {
  it.each([
    ['the divider’s middle at its current place', 1280, 897, 380],
    ['window’s left edge', 1280, 0, 560],
    ['window’s right edge', 1280, 1280, 320],
    ['rounded', 1280, 800.6, 476],
    ['not a number', 1280, NaN, 380],
    ['unknown window width', NaN, 500, 380],
  ])('%s', (_what, windowWidth, x, expected) => {
    expect(dockWidth(windowWidth, x)).toBe(expected);
  });
});
