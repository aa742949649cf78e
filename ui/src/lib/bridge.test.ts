import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen, NO_HOST } from './bridge';
import { installMockBridge } from './bridge-mock';
import { errorText, FALLBACK_ERROR } from './errors';

afterEach(() => {
  delete window.quillbeam;
});

describe('bridge', () => {
  it('rejects with a failure of its own outside the workbench', async () => {
    delete window.quillbeam;
    await expect(invoke('tabs_state')).rejects.toEqual(NO_HOST);
    await expect(listen('tabs-changed', () => {})).rejects.toEqual(NO_HOST);
  });

  it('sends an empty object for commands without arguments and passes the host failure through', async () => {
    const mock = installMockBridge().on('tabs_close', () => {
      throw { code: 'no-tab', text: '找不到这个标签' };
    });
    await invoke('tabs_new');
    expect(mock.calls).toEqual([{ cmd: 'tabs_new', args: {} }]);
    await expect(invoke('tabs_close', { id: 'web-1' })).rejects.toEqual({ code: 'no-tab', text: '找不到这个标签' });
  });
});

describe('errorText', () => {
  it('shows the host’s text, whatever its language, and nothing an engine threw', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(errorText({ code: 'failed', text: '找不到这个标签' })).toBe('找不到这个标签');
    expect(errorText({ code: 'sidecar-down', text: 'WhatsApp 没有打开' })).toBe('WhatsApp 没有打开');
    for (const thrown of [new TypeError("Failed to construct 'URL': Invalid URL"), '网址不对', null, { text: '半个' }])
      expect(errorText(thrown, '打不开这个网址')).toBe('打不开这个网址');
    expect(errorText(undefined)).toBe(FALLBACK_ERROR);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});
