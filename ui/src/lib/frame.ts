// At most one host call per animation frame. The pages report pointer positions
// and live sizes far more often than the screen repaints; anything between two
// frames would only make the host lay the views out again for nothing.

export type FrameKeep =
  /** A newer value replaces the pending one (pointer positions: the latest is the truth). */
  | 'latest'
  /** Values arriving while a frame is pending are dropped (live sizes: one per frame is enough). */
  | 'first';

/**
 * A page that is not being drawn (covered by another view, off-screen) may get no animation
 * frame for a long time: its value then goes out after this many milliseconds anyway.
 */
export const FRAME_FALLBACK_MS = 50;

export class FrameThrottle<T> {
  private frame: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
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
    const fire = () => {
      if (this.frame == null) return;
      const v = this.value as T;
      this.cancel();
      this.send(v);
    };
    this.frame = requestAnimationFrame(fire);
    this.timer = setTimeout(fire, FRAME_FALLBACK_MS);
  }

  /** Drops a pending value; used when a final value is about to be sent directly. */
  cancel(): void {
    if (this.frame != null) cancelAnimationFrame(this.frame);
    if (this.timer != null) clearTimeout(this.timer);
    this.frame = null;
    this.timer = null;
    this.value = undefined;
  }
}
