// At most one host call per animation frame. The pages report pointer positions
// and live sizes far more often than the screen repaints; anything between two
// frames would only make the host lay the views out again for nothing.

/**
 * How long a pending value waits for a frame before it goes without one. A page drawn in
 * software can go without frames for a while; the pointer must still reach the host. Tests
 * that run frames by hand set it to Infinity.
 */
export const frameTiming = { fallbackMs: 100 };

/**
 * Sends the newest value once per animation frame (or after `frameTiming.fallbackMs` when no
 * frame comes). A value pushed while one is pending replaces the pending one: the pointer's
 * latest position is the truth, and a value kept from earlier in the frame would leave the
 * layout one step behind when the pointer stops.
 */
export class FrameThrottle<T> {
  private frame: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private value: T | undefined;

  constructor(private readonly send: (value: T) => void) {}

  get pending(): boolean {
    return this.frame != null;
  }

  push(value: T): void {
    this.value = value;
    if (this.frame != null) return;
    this.frame = requestAnimationFrame(() => this.flush());
    if (Number.isFinite(frameTiming.fallbackMs)) this.timer = setTimeout(() => this.flush(), frameTiming.fallbackMs);
  }

  /** Drops a pending value; used when a final value is about to be sent directly. */
  cancel(): void {
    if (this.frame != null) cancelAnimationFrame(this.frame);
    if (this.timer != null) clearTimeout(this.timer);
    this.frame = null;
    this.timer = null;
    this.value = undefined;
  }

  private flush(): void {
    if (this.frame == null) return;
    const v = this.value as T;
    this.cancel();
    this.send(v);
  }
}
