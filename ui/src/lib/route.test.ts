import { describe, expect, it } from 'vitest';
import { isChromeRoute, parseRoute } from './route';

describe('parseRoute', () => {
  it.each([
    ['#/tabs', { name: 'tabs' }],
    ['#/pane/0', { name: 'pane', slot: 0 }],
    ['#/pane/3', { name: 'pane', slot: 3 }],
    ['#/overlay', { name: 'overlay' }],
    ['#/dock-divider', { name: 'dock-divider' }],
    ['#/divider/2', { name: 'divider', slot: 2 }],
    ['#/downloads', { name: 'downloads' }],
  ])('%s is a chrome page', (hash, route) => {
    expect(parseRoute(hash)).toEqual(route);
    expect(isChromeRoute(parseRoute(hash))).toBe(true);
  });

  it.each(['', '#/connect', '#/offline', '#/pane/12', '#/pane/', '#/divider/x', '#/tabs/', '#tabs'])(
    '%j falls back to the connect screen',
    (hash) => {
      expect(parseRoute(hash)).toEqual({ name: 'connect', hash });
      expect(isChromeRoute(parseRoute(hash))).toBe(false);
    },
  );
});
