// At most one host call per animation frame. The pages report pointer positions
// and live sizes far more often than the screen repaints; anything between two
// frames would only make the host lay the views out again for nothing.

/**
 * Sends the newest value once per animation frame. A value pushed while a frame is pending
 * replaces the pending one: the pointer's latest position is the truth, and a value kept from
 * earlier in the frame would leave the layout one step behind when the pointer stops.
 */
export class FrameThrottle<T> {
  private frame: number | null = null;
  private value: T | undefined;

  constructor(private readonly send: (value: T) => void) {}

  get pending(): boolean {
    return this.frame != null;
  }

  push(value: T): void {
    this.value = value;
    if (this.frame != null) return;
    this.frame = requestAnimationFrame(() => {
      const v = this.value as T;
      this.frame = null;
      this.value = undefined;
      this.send(v);
    });
  }

  /** Drops a pending value; used when a final value is about to be sent directly. */
  cancel(): void {
    if (this.frame != null) cancelAnimationFrame(this.frame);
    this.frame = null;
    this.value = undefined;
  }
}
