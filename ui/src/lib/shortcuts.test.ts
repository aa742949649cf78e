import { beforeEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from './bridge-mock';
import { snapshotOf, tab } from './fixtures';
import { runShortcut, shortcutOf, tabBeside } from './shortcuts';

const key = (key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
  key,
  ctrlKey: mods.ctrl ?? true,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
  metaKey: mods.meta ?? false,
});

describe('shortcutOf', () => {
  it.each([
    [key('t'), 'new-tab'],
    [key('T'), 'new-tab'], // Caps Lock on
    [key('w'), 'close-tab'],
    [key('l'), 'address'],
    [key('Tab'), 'next-tab'],
    [key('Tab', { shift: true }), 'previous-tab'],
    [key('t', { ctrl: false }), null],
    [key('t', { alt: true }), null],
    [key('w', { shift: true }), null],
    [key('t', { meta: true }), null],
    [key('j'), null],
    [key('Enter'), null],
  ])('%j is %s', (e, shortcut) => {
    expect(shortcutOf(e)).toBe(shortcut);
  });
});

let bridge: MockBridge;
beforeEach(() => {
  bridge = installMockBridge();
});

const three = (focused: string) =>
  snapshotOf(['main', 'web-1', 'collector'].map((id) => tab(id, { focused: id === focused, closable: id !== 'main' })));

describe('runShortcut', () => {
  it('goes round the bar in its order', () => {
    expect(tabBeside(three('main'), 1)).toBe('web-1');
    expect(tabBeside(three('collector'), 1)).toBe('main');
    expect(tabBeside(three('main'), -1)).toBe('collector');
    expect(tabBeside(snapshotOf([tab('main', { focused: true })]), 1)).toBeNull();
    runShortcut('previous-tab', three('web-1'));
    expect(bridge.callsOf('tabs_select')).toEqual([{ id: 'main' }]);
  });

  it('closes the focused tab only when it can be closed; opens a new one', () => {
    runShortcut('close-tab', three('main'));
    expect(bridge.callsOf('tabs_close')).toEqual([]);
    runShortcut('close-tab', three('web-1'));
    expect(bridge.callsOf('tabs_close')).toEqual([{ id: 'web-1' }]);
    runShortcut('new-tab', three('web-1'));
    expect(bridge.callsOf('tabs_new')).toHaveLength(1);
  });
});
