// Dragging a tab out of the bar. The bar captures the pointer, so it keeps seeing
// the whole gesture even over the other views; in the bar it reorders or merges
// by itself, elsewhere it passes the pointer to the host, which forwards it to
// the overlay that shows and performs the drop. The bar sits at the window's
// top-left corner, so page coordinates are window coordinates.

import { invoke } from '../lib/bridge';
import { FrameThrottle } from '../lib/frame';
import type { Snapshot } from '../lib/types';

/** Travel before a press on a tab becomes a drag; less is an ordinary click. */
export const TAB_DRAG_THRESHOLD = 6;

/**
 * Where a tab dropped at `x` goes among the other tabs of the bar ("main" and
 * the dragged one left out): before the first whose centre is right of `x`.
 */
export function insertionIndex(centres: readonly number[], x: number): number {
  const i = centres.findIndex((c) => c > x);
  return i < 0 ? centres.length : i;
}

/** What the drag needs to measure in the bar. */
export interface BarLayout {
  /** Height of the tab list; 0 when it cannot be measured. */
  listHeight(): number;
  /** Horizontal centres (window x), left to right, of the tabs other than "main" and `dragged`. */
  otherCentres(dragged: string): number[];
  /** Position of the insertion line for `index`, in the tab list's own coordinates. */
  lineX(dragged: string, index: number): number;
}

interface Press {
  id: string;
  x: number;
  y: number;
}

const ignore = () => {};

export class TabDrag {
  /** The tab being dragged, once the press has become a drag. */
  dragged = $state<string | null>(null);
  /** The pointer is over the tab list. */
  inBar = $state(false);
  /** Insertion index among the other tabs while in the bar; null for "main" or outside. */
  insertAt = $state<number | null>(null);
  lineX = $state(0);

  private press: Press | null = null;
  /** A snapshot has shown this drag, so one without a drag means the host ended it. */
  private hostHasIt = false;
  private swallowClick = false;
  /** The overlay has been told of a position outside the bar. */
  private reported = false;
  private readonly moves = new FrameThrottle<[number, number]>(([x, y]) => {
    invoke('tabs_drag_pointer', { phase: 'move', x, y }).catch(ignore);
  });

  constructor(
    private readonly layout: BarLayout,
    private readonly snapshot: () => Snapshot,
  ) {}

  /** Pointer down on a tab's main button. */
  down(e: PointerEvent, id: string): void {
    this.swallowClick = false;
    if (e.button !== 0) return;
    this.end();
    (e.currentTarget as Element | null)?.setPointerCapture?.(e.pointerId);
    this.press = { id, x: e.clientX, y: e.clientY };
  }

  move(e: PointerEvent): void {
    const press = this.press;
    if (!press) return;
    if (this.dragged == null) {
      if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < TAB_DRAG_THRESHOLD) return;
      this.dragged = press.id;
      this.swallowClick = true;
      invoke('tabs_drag_start', { id: press.id, kind: 'tab' }).catch(() => {
        if (this.press === press) this.end();
      });
    }
    this.track(this.dragged, e.clientX, e.clientY);
    if (!this.inBar) {
      this.reported = true;
      this.moves.push([e.clientX, e.clientY]);
    } else if (this.reported) {
      // Back over the bar: one more report takes the drop target off the overlay.
      this.reported = false;
      this.moves.push([e.clientX, e.clientY]);
    }
  }

  up(e: PointerEvent): void {
    const id = this.dragged;
    if (!this.press || id == null) {
      // Never went 6 px: the click that follows selects the tab.
      this.press = null;
      return;
    }
    this.track(id, e.clientX, e.clientY);
    const { inBar, insertAt } = this;
    this.end();
    if (inBar) invoke('tabs_drop_bar', { id, index: id === 'main' ? null : insertAt }).catch(ignore);
    else invoke('tabs_drag_pointer', { phase: 'up', x: e.clientX, y: e.clientY }).catch(ignore);
  }

  /** Pointer cancel or Escape: ends the drag without a drop. */
  cancel(): void {
    const active = this.dragged != null;
    this.end();
    if (active) invoke('tabs_drag_cancel').catch(ignore);
  }

  /** Click, in the capture phase: the one that ends a drag selects nothing. */
  click(e: MouseEvent): void {
    if (!this.swallowClick) return;
    this.swallowClick = false;
    e.preventDefault();
    e.stopPropagation();
  }

  /** After every snapshot: when the host has ended the drag, the bar lets go quietly. */
  sync(snap: Snapshot): void {
    const id = this.dragged;
    if (id == null) return;
    if (snap.drag?.kind === 'tab' && snap.drag.id === id) this.hostHasIt = true;
    else if (snap.drag == null && this.hostHasIt) this.end();
  }

  private track(id: string, x: number, y: number): void {
    const height = this.layout.listHeight() || this.snapshot().barHeight;
    this.inBar = y <= height;
    if (!this.inBar || id === 'main') {
      this.insertAt = null;
      return;
    }
    const index = insertionIndex(this.layout.otherCentres(id), x);
    this.insertAt = index;
    this.lineX = this.layout.lineX(id, index);
  }

  private end(): void {
    this.moves.cancel();
    this.press = null;
    this.dragged = null;
    this.inBar = false;
    this.insertAt = null;
    this.hostHasIt = false;
    this.reported = false;
  }
}
