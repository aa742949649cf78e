// At most one host call per animation frame. The pages report pointer positions
// and live sizes far more often than the screen repaints; anything between two
// frames would only make the host lay the views out again for nothing.

export type FrameKeep =
  /** A newer value replaces the pending one (pointer positions: the latest is the truth). */
  | 'latest'
  /** Values arriving while a frame is pending are dropped (live sizes: one per frame is enough). */
  | 'first';

export class FrameThrottle<T> {
  private frame: number | null = null;
  private value: T | undefined;

  constructor(
    private readonly send: (value: T) => void,
    private readonly keep: FrameKeep,
  ) {}

  get pending(): boolean {
    return this.frame != null;
  }

  push(value: T): void {
    if (this.frame != null) {
      if (this.keep === 'latest') this.value = value;
      return;
    }
    this.value = value;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      const v = this.value as T;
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
