import { afterEach, describe, expect, it, vi } from 'vitest';
import { FRAME_FALLBACK_MS, FrameThrottle } from './frame';
import { manualFrames } from './pointer-fixture';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('FrameThrottle', () => {
  it.each([
    ['latest', [3]],
    ['first', [1]],
  ] as const)('keeps the %s value of a frame', (keep, expected) => {
    const frames = manualFrames();
    const sent: number[] = [];
    const throttle = new FrameThrottle<number>((v) => sent.push(v), keep);
    throttle.push(1);
    throttle.push(2);
    throttle.push(3);
    expect(sent).toEqual([]);
    expect(frames.pending).toBe(1);
    frames.run();
    expect(sent).toEqual(expected);
    // The next frame starts afresh.
    throttle.push(4);
    frames.run();
    expect(sent).toEqual([...expected, 4]);
  });

  it('sends without a frame after the fallback delay, once', () => {
    vi.useFakeTimers();
    try {
      const frames = manualFrames();
      const sent: number[] = [];
      const throttle = new FrameThrottle<number>((v) => sent.push(v), 'latest');
      throttle.push(1);
      throttle.push(2);
      vi.advanceTimersByTime(FRAME_FALLBACK_MS - 1);
      expect(sent).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(sent).toEqual([2]);
      expect(throttle.pending).toBe(false);
      frames.run();
      expect(sent).toEqual([2]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('cancel drops the pending value', () => {
    const frames = manualFrames();
    const sent: number[] = [];
    const throttle = new FrameThrottle<number>((v) => sent.push(v), 'latest');
    throttle.push(1);
    throttle.cancel();
    frames.run();
    expect(sent).toEqual([]);
    expect(throttle.pending).toBe(false);
    throttle.push(2);
    frames.run();
    expect(sent).toEqual([2]);
  });
});
