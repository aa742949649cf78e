import { afterEach, describe, expect, it, vi } from 'vitest';
import { FrameThrottle } from './frame';
import { manualFrames } from './pointer-fixture';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('FrameThrottle', () => {
  it('sends the newest value of a frame, once', () => {
    const frames = manualFrames();
    const sent: number[] = [];
    const throttle = new FrameThrottle<number>((v) => sent.push(v));
    throttle.push(1);
    throttle.push(2);
    throttle.push(3);
    expect(sent).toEqual([]);
    expect(frames.pending).toBe(1);
    frames.run();
    expect(sent).toEqual([3]);
    // The next frame starts afresh.
    throttle.push(4);
    frames.run();
    expect(sent).toEqual([3, 4]);
    frames.run();
    expect(sent).toEqual([3, 4]);
  });

  it('cancel drops the pending value', () => {
    const frames = manualFrames();
    const sent: number[] = [];
    const throttle = new FrameThrottle<number>((v) => sent.push(v));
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
