// Test helpers for pointer gestures: jsdom has no PointerEvent and no real
// animation frames, so tests dispatch mouse events under pointer names and run
// frames by hand.

import { vi } from 'vitest';

export interface PointerInit {
  x?: number;
  y?: number;
  screenX?: number;
  screenY?: number;
  button?: number;
}

/** Dispatches a bubbling "pointer…" event at `el`; returns it to inspect defaultPrevented. */
export function pointer(el: Element, type: string, init: PointerInit = {}): MouseEvent {
  const { x = 0, y = 0, screenX = x, screenY = y, button = 0 } = init;
  const event = new MouseEvent(type, {
    bubbles: true,
    cancelable: true,
    clientX: x,
    clientY: y,
    screenX,
    screenY,
    button,
  });
  Object.defineProperty(event, 'pointerId', { value: 1 });
  el.dispatchEvent(event);
  return event;
}

/** Replaces requestAnimationFrame with a queue the test runs with `run()`. */
export function manualFrames() {
  let next = 1;
  const queue = new Map<number, FrameRequestCallback>();
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
    queue.set(next, cb);
    return next++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => queue.delete(id));
  return {
    get pending(): number {
      return queue.size;
    },
    run(): void {
      const due = [...queue.values()];
      queue.clear();
      for (const cb of due) cb(performance.now());
    },
  };
}
