import { describe, expect, it } from 'vitest';
import { hiddenTabs } from './overflow';

const row = (...widths: number[]) => {
  let x = 0;
  return widths.map((w) => ({ left: x, right: (x += w) }));
};

describe('tabs scrolled out of the list', () => {
  it.each([
    ['all in view', row(100, 100, 100), 0, 300, { before: 0, after: 0 }],
    ['two past the right edge, one of them cut in half', row(100, 100, 100, 100), 0, 250, { before: 0, after: 2 }],
    ['scrolled: one before, one after', row(100, 100, 100, 100), 100, 300, { before: 1, after: 1 }],
    ['a tab cut at the left edge counts', row(100, 100, 100), 50, 300, { before: 1, after: 0 }],
    ['half a pixel of rounding is forgiven', row(100.4, 100, 100), 0.4, 300.4, { before: 0, after: 0 }],
    ['no tabs', [], 0, 300, { before: 0, after: 0 }],
  ])('%s', (_what, tabs, left, right, expected) => {
    expect(hiddenTabs(tabs, left as number, right as number)).toEqual(expected);
  });
});
