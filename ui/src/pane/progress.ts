// The loading line under the address bar: it creeps towards 85 % while a page
// loads (most pages finish long before), then runs to the end and fades.

export const CREEP_MS = 12000;
export const FINISH_MS = 200;
export const FADE_MS = 200;
export const EASING = 'cubic-bezier(0.2, 0, 0, 1)';

export const CREEP_FRAMES: Keyframe[] = [
  { transform: 'scaleX(0)', offset: 0, easing: EASING },
  { transform: 'scaleX(0.3)', offset: 0.04, easing: EASING },
  { transform: 'scaleX(0.6)', offset: 0.3, easing: EASING },
  { transform: 'scaleX(0.85)', offset: 1 },
];

type Phase = 'idle' | 'loading' | 'finishing';

/**
 * Drives the line's element with the Web Animations API. With reduced motion
 * the line simply sits at half width while loading.
 */
export class ProgressAnimator {
  phase: Phase = 'idle';
  private running: Animation[] = [];

  constructor(
    private readonly el: HTMLElement,
    private readonly reducedMotion: () => boolean,
  ) {}

  private stopAll(): void {
    for (const a of this.running) a.cancel();
    this.running = [];
  }

  private run(frames: Keyframe[], duration: number, easing = 'linear'): Animation | null {
    if (typeof this.el.animate !== 'function') return null;
    const a = this.el.animate(frames, { duration, easing, fill: 'forwards' });
    this.running.push(a);
    return a;
  }

  start(): void {
    this.stopAll();
    this.phase = 'loading';
    this.el.style.opacity = '1';
    if (this.reducedMotion()) {
      this.el.style.transform = 'scaleX(0.5)';
      return;
    }
    this.el.style.transform = 'scaleX(0)';
    this.run(CREEP_FRAMES, CREEP_MS);
  }

  stop(): void {
    if (this.phase !== 'loading') return;
    if (this.reducedMotion()) {
      this.reset();
      return;
    }
    const from = getComputedStyle(this.el).transform;
    this.stopAll();
    this.phase = 'finishing';
    const grow = this.run(
      [{ transform: from === 'none' ? 'scaleX(0)' : from }, { transform: 'scaleX(1)' }],
      FINISH_MS,
      EASING,
    );
    if (!grow) {
      this.reset();
      return;
    }
    grow.onfinish = () => {
      if (this.phase !== 'finishing') return;
      const fade = this.run([{ opacity: 1 }, { opacity: 0 }], FADE_MS);
      if (fade) fade.onfinish = () => this.phase === 'finishing' && this.reset();
    };
  }

  reset(): void {
    this.stopAll();
    this.phase = 'idle';
    this.el.style.transform = 'scaleX(0)';
    this.el.style.opacity = '0';
  }
}
