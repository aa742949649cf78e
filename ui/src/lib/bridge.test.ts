import { afterEach, describe, expect, it } from 'vitest';
import { invoke, listen, NO_HOST_TEXT } from './bridge';
import { installMockBridge } from './bridge-mock';

afterEach(() => {
  delete window.quillbeam;
});

describe('bridge', () => {
  it('rejects with a readable text outside the workbench', async () => {
    delete window.quillbeam;
    await expect(invoke('tabs_state')).rejects.toBe(NO_HOST_TEXT);
    await expect(listen('tabs-changed', () => {})).rejects.toBe(NO_HOST_TEXT);
  });

  it('sends an empty object for commands without arguments and passes the host text through', async () => {
    const mock = installMockBridge().on('tabs_close', () => {
      throw '找不到这个标签';
    });
    await invoke('tabs_new');
    expect(mock.calls).toEqual([{ cmd: 'tabs_new', args: {} }]);
    await expect(invoke('tabs_close', { id: 'web-1' })).rejects.toBe('找不到这个标签');
  });
});
