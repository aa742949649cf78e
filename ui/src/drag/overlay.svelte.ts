// The overlay's side of a drag. It receives every pointer report of the gesture —
// the ones the capturing page forwards through the host and its own — and ends
// the drag with the command that fits: a drop, a merge into the bar, a saved size
// or a cancel. Reports are in window coordinates, like the snapshot.

import { invoke } from '../lib/bridge';
import { FrameThrottle } from '../lib/frame';
import type { DragState, Snapshot } from '../lib/types';
import { dividerRatio, dockWidth, dropTarget, type DropTarget } from './geometry';

export type PointerPhase = 'move' | 'up';

/** Identity of a drag: a new one (another kind or id, or after none) starts with a clean slate. */
export function dragKey(drag: DragState | null): string | null {
  return drag ? `${drag.kind}:${drag.id}` : null;
}

const ignore = () => {};

export class OverlayDrag {
  /** Drop target of a tab drag under the pointer. */
  target = $state.raw<DropTarget | null>(null);
  /** Window y of the drag's last pointer report, null before the first. */
  pointerY = $state<number | null>(null);
  private key: string | null = null;
  /** The drag has been ended from here; late reports must not act on it twice. */
  private finished = false;
  // Each pending call carries the size of the moment it was scheduled; the newest one goes out.
  private readonly sizes = new FrameThrottle<() => void>((send) => send());

  /** `snapshot` reads the workspace as the host last described it. */
  constructor(private readonly snapshot: () => Snapshot) {}

  /** Call after every snapshot; also run before each report so a report never acts on an old drag. */
  sync(): void {
    const key = dragKey(this.snapshot().drag);
    if (key === this.key) return;
    this.key = key;
    this.finished = false;
    this.target = null;
    this.pointerY = null;
    this.sizes.cancel();
  }

  report(phase: PointerPhase, x: number, y: number): void {
    this.sync();
    const snap = this.snapshot();
    const drag = snap.drag;
    if (!drag || this.finished) return;
    this.pointerY = y;
    const up = phase === 'up';

    if (drag.kind === 'tab') {
      const target = dropTarget(snap.panes, drag.drops, x, y);
      this.target = target;
      if (!up) return;
      this.finished = true;
      if (y <= snap.barHeight) invoke('tabs_drop_bar', { id: drag.id, index: null }).catch(ignore);
      else if (target) invoke('tabs_drop', { pane: target.pane, zone: target.zone }).catch(ignore);
      else invoke('tabs_drag_cancel').catch(ignore);
    } else if (drag.kind === 'dock') {
      const width = dockWidth(snap.window[0], x);
      this.resize(up, (save) => invoke('tabs_set_dock_width', { save, width }));
    } else {
      const divider = snap.dividers.find((d) => d.id === drag.id);
      if (!divider) return;
      const ratio = dividerRatio(divider, x, y);
      this.resize(up, (save) => invoke('tabs_set_ratio', { id: divider.id, ratio, save }));
    }
  }

  /** Escape, the context menu or the cancel button. */
  cancel(): void {
    this.sync();
    if (!this.snapshot().drag) return;
    this.finished = true;
    this.sizes.cancel();
    invoke('tabs_drag_cancel').catch(ignore);
  }

  private resize(up: boolean, send: (save: boolean) => Promise<unknown>): void {
    if (!up) {
      this.sizes.push(() => void send(false).catch(ignore));
      return;
    }
    this.finished = true;
    this.sizes.cancel();
    // Saved first; the cancel then only ends the drag (the size is already stored).
    const end = () => void invoke('tabs_drag_cancel').catch(ignore);
    send(true).then(end, end);
  }
}
