import { describe, expect, it } from 'vitest';
import { rovingTarget } from './roving';

describe('moving in the tab list with the keyboard', () => {
  it.each([
    ['ArrowRight', 0, 3, 1],
    ['ArrowRight', 2, 3, 0], // round at the end
    ['ArrowLeft', 0, 3, 2], // and at the start
    ['ArrowLeft', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowRight', 0, 1, 0],
    ['ArrowRight', -1, 3, 1], // nothing had the stop yet: from the first
    ['ArrowUp', 1, 3, null],
    ['Enter', 1, 3, null],
    ['ArrowRight', 0, 0, null],
  ])('%s from %i of %i → %s', (key, at, count, expected) => {
    expect(rovingTarget(key as string, at as number, count as number)).toBe(expected);
  });
});
