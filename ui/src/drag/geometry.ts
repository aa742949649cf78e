// Where a drag lands, computed locally from the snapshot's rectangles so the
// overlay never has to ask the host while the pointer moves. Every position here
// is in window coordinates, the space of the snapshot.

import type { DividerEntry, DropEntry, PaneEntry, Rect } from '../lib/types';

export type Side = 'left' | 'right' | 'top' | 'bottom';
export type Zone = Side | 'center';

export interface DropTarget {
  pane: number;
  zone: Zone;
  /** The highlighted box: the pane's half on that side, or the whole pane for the middle. */
  box: [number, number, number, number];
}

/** A point this close to a pane's side (as a share of its width or height) splits it. */
export const SIDE_ZONE = 0.3;
export const DIVIDER = 6;
export const DOCK_MIN = 320;
export const DOCK_MAX = 560;
export const DOCK_DEFAULT = 380;
export const RATIO_MIN = 0.05;
export const RATIO_MAX = 0.95;

/** The host writes non-finite numbers as null; they must fail every comparison. */
export function rectNumbers(rect: Rect | null | undefined): [number, number, number, number] {
  const n = (v: number | null | undefined) => (typeof v === 'number' ? v : NaN);
  return rect ? [n(rect[0]), n(rect[1]), n(rect[2]), n(rect[3])] : [NaN, NaN, NaN, NaN];
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(Math.max(v, lo), hi);
}

export function dropTarget(panes: PaneEntry[], drops: DropEntry[], x: number, y: number): DropTarget | null {
  const pane = panes.find((p) => {
    const [px, py, pw, ph] = rectNumbers(p.rect);
    return x >= px && x < px + pw && y >= py && y < py + ph;
  });
  if (!pane) return null;
  const entry = drops.find((d) => d.pane === pane.pane);
  if (!entry) return null;

  const [px, py, pw, ph] = rectNumbers(pane.rect);
  const fx = (x - px) / pw;
  const fy = (y - py) / ph;
  // Ties go to the side listed first.
  const distances: Array<[Side, number]> = [
    ['left', fx],
    ['right', 1 - fx],
    ['top', fy],
    ['bottom', 1 - fy],
  ];
  let [side, nearest] = distances[0];
  for (const [s, d] of distances) {
    if (d < nearest) [side, nearest] = [s, d];
  }

  if (nearest < SIDE_ZONE && entry.sides.includes(side)) {
    const half: Record<Side, [number, number, number, number]> = {
      left: [px, py, pw / 2, ph],
      right: [px + pw / 2, py, pw / 2, ph],
      top: [px, py, pw, ph / 2],
      bottom: [px, py + ph / 2, pw, ph / 2],
    };
    return { pane: pane.pane, zone: side, box: half[side] };
  }
  if (entry.replace) return { pane: pane.pane, zone: 'center', box: [px, py, pw, ph] };
  return null;
}

/** Share of the split given to its first child with the pointer at (x, y). */
export function dividerRatio(divider: Pick<DividerEntry, 'dir' | 'area'>, x: number, y: number): number {
  const [ax, ay, aw, ah] = rectNumbers(divider.area);
  // The pointer holds the middle of the divider, half its thickness past the first child.
  const ratio =
    divider.dir === 'row'
      ? (x - ax - DIVIDER / 2) / (aw - DIVIDER)
      : (y - ay - DIVIDER / 2) / (ah - DIVIDER);
  return Number.isFinite(ratio) ? clamp(ratio, RATIO_MIN, RATIO_MAX) : 0.5;
}

/** Dock width with the dock divider's middle at window x. */
export function dockWidth(windowWidth: number, x: number): number {
  const width = windowWidth - x - DIVIDER / 2;
  return Number.isFinite(width) ? Math.round(clamp(width, DOCK_MIN, DOCK_MAX)) : DOCK_DEFAULT;
}
