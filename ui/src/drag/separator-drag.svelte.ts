// Pressing and dragging a divider (between panes or left of the dock). The page
// only starts the drag and reports where the pointer is; the overlay, raised over
// the content while the drag lasts, turns the reports into sizes.
//
// Positions are followed in screen coordinates: the host moves this very view as
// the panes resize, so a position inside the view would drift with it.

import { invoke } from '../lib/bridge';
import { FrameThrottle } from '../lib/frame';

/** Travel before a press becomes a drag; less is a click (or half of a double click). */
export const SEPARATOR_THRESHOLD = 3;

export interface SeparatorTarget {
  id: string;
  kind: 'resize' | 'dock';
  /** Window position of the view's top-left corner. */
  origin: [number, number];
}

interface Press {
  target: SeparatorTarget;
  screenX: number;
  screenY: number;
  windowX: number;
  windowY: number;
}

export class SeparatorDrag {
  /** Drawn in the accent colour while the button is held. */
  pressed = $state(false);
  private press: Press | null = null;
  private active = false;
  private readonly moves = new FrameThrottle<[number, number]>(([x, y]) => {
    invoke('tabs_drag_pointer', { phase: 'move', x, y }).catch(() => {});
  });

  down(e: PointerEvent, target: SeparatorTarget): void {
    if (e.button !== 0) return;
    this.forget();
    (e.currentTarget as Element | null)?.setPointerCapture?.(e.pointerId);
    this.press = {
      target,
      screenX: e.screenX,
      screenY: e.screenY,
      windowX: target.origin[0] + e.clientX,
      windowY: target.origin[1] + e.clientY,
    };
    this.pressed = true;
  }

  move(e: PointerEvent): void {
    const press = this.press;
    if (!press) return;
    const dx = e.screenX - press.screenX;
    const dy = e.screenY - press.screenY;
    if (!this.active) {
      if (Math.hypot(dx, dy) < SEPARATOR_THRESHOLD) return;
      this.active = true;
      const { id, kind } = press.target;
      invoke('tabs_drag_start', { id, kind }).catch(() => {
        if (this.press === press) this.forget();
      });
    }
    this.moves.push([press.windowX + dx, press.windowY + dy]);
  }

  up(e: PointerEvent): void {
    const press = this.press;
    const active = this.active;
    this.forget();
    if (!press || !active) return;
    const x = press.windowX + e.screenX - press.screenX;
    const y = press.windowY + e.screenY - press.screenY;
    invoke('tabs_drag_pointer', { phase: 'up', x, y }).catch(() => {});
  }

  /** Pointer cancel: the gesture is gone; the overlay's own cancel still ends the host's drag. */
  cancel(): void {
    this.forget();
  }

  /**
   * Escape. The keyboard focus is in this view (it took the press), not in the
   * overlay whose tip promises "Esc 取消", so the divider passes it on.
   */
  escape(): void {
    const active = this.active;
    this.forget();
    if (active) invoke('tabs_drag_cancel').catch(() => {});
  }

  private forget(): void {
    this.moves.cancel();
    this.press = null;
    this.active = false;
    this.pressed = false;
  }
}
