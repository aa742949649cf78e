import { beforeEach, describe, expect, it } from 'vitest';
import { installMockBridge, settle, type MockBridge } from './bridge-mock';
import { startTheme, themeOf } from './theme';
import type { WorkbenchSettings } from './types';

let bridge: MockBridge;
const settings = (theme: unknown) => ({ theme }) as WorkbenchSettings;
const root = () => document.documentElement.dataset.theme;

beforeEach(() => {
  bridge = installMockBridge();
  delete document.documentElement.dataset.theme;
});

describe('theme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'system'],
    [null, 'system'],
    [1, 'system'],
  ])('setting %j gives %s', (value, theme) => {
    expect(themeOf(settings(value))).toBe(theme);
  });

  it('asks once at start and follows "workbench-settings"', async () => {
    bridge.on('bridge_settings', () => settings('dark'));
    startTheme();
    await settle();
    expect(bridge.callsOf('bridge_settings')).toEqual([{ patch: null }]);
    expect(root()).toBe('dark');
    bridge.emit('workbench-settings', settings('light'));
    expect(root()).toBe('light');
  });

  it('stays on "system" when the host refuses', async () => {
    bridge.on('bridge_settings', () => {
      throw '找不到配置目录';
    });
    startTheme();
    await settle();
    expect(root()).toBe('system');
  });
});
