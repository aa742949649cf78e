import { beforeEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import { pane, snapshotOf, tab } from '../lib/fixtures';
import { SnapshotStore } from '../lib/snapshot.svelte';
import type { TabEntry } from '../lib/types';
import AddressStrip from './AddressStrip.svelte';

let bridge: MockBridge;

function renderStrip(shown: TabEntry) {
  const store = new SnapshotStore();
  const tabs = shown.id === 'main' ? [shown] : [tab('main'), shown];
  store.set(snapshotOf(tabs, [pane(0, shown.id, true)]));
  render(AddressStrip, { store, slot: 0 });
  return store;
}

const prompt = { id: 7, origin: 'https://a.test', feature: 'microphone' as const, text: 'a.test 想使用麦克风', waiting: 2 };
const certificate = { url: 'https://bad.test/', text: '证书已经过期', canContinue: true };

beforeEach(() => {
  bridge = installMockBridge();
});

describe('the strip asks, notices and warns', () => {
  it.each([
    ['a web tab', tab('web-2', { url: 'https://a.test/', prompt })],
    ['"后台", which has no address bar', tab('main', { prompt })],
  ])('in %s a request is answered with 允许 or 拒绝', async (_what, shown) => {
    renderStrip(shown);
    const line = screen.getByRole('alertdialog', { name: '网站权限请求' });
    expect(line.textContent).toContain('a.test 想使用麦克风');
    expect(line.textContent).toContain('还有 1 个请求');
    await fireEvent.click(screen.getByRole('button', { name: '允许' }));
    await fireEvent.click(screen.getByRole('button', { name: '拒绝' }));
    expect(bridge.callsOf('tabs_permission_answer')).toEqual([
      { id: shown.id, ask: 7, allow: true },
      { id: shown.id, ask: 7, allow: false },
    ]);
  });

  it('a request already over says so', async () => {
    bridge.on('tabs_permission_answer', () => {
      throw '这个请求已经结束了';
    });
    renderStrip(tab('web-2', { url: 'https://a.test/', prompt }));
    await fireEvent.click(screen.getByRole('button', { name: '允许' }));
    await settle();
    expect(screen.getByRole('alertdialog').textContent).toContain('这个请求已经结束了');
  });

  it('a held-back pop-up can be opened or dismissed', async () => {
    renderStrip(tab('web-2', { url: 'https://a.test/', popup: 'https://a.test/offer' }));
    const line = screen.getByRole('status', { name: '弹出窗口' });
    expect(line.textContent).toContain('已阻止弹出窗口');
    expect(line.textContent).toContain('https://a.test/offer');
    await fireEvent.click(screen.getByRole('button', { name: '打开' }));
    await fireEvent.click(screen.getByRole('button', { name: '关闭提示' }));
    expect(bridge.callsOf('tabs_popup_open')).toEqual([{ id: 'web-2' }]);
    expect(bridge.callsOf('tabs_popup_dismiss')).toEqual([{ id: 'web-2' }]);
  });

  it('a web tab may go on past a certificate problem; "后台" may not', async () => {
    renderStrip(tab('web-2', { url: 'https://bad.test/', certificate }));
    expect(screen.getByRole('alert').textContent).toContain('证书已经过期');
    expect(screen.getByRole('alert').textContent).toContain('https://bad.test/');
    await fireEvent.click(screen.getByRole('button', { name: '仍然继续（不安全）' }));
    expect(bridge.callsOf('tabs_certificate_continue')).toEqual([{ id: 'web-2' }]);
  });

  it('"后台" shows the certificate page without the way on', () => {
    renderStrip(tab('main', { certificate: { ...certificate, canContinue: false } }));
    expect(screen.getByRole('alert').textContent).toContain('证书已经过期');
    expect(screen.queryByRole('button', { name: '仍然继续（不安全）' })).toBeNull();
  });

  it('stored answers show a button that lists them', async () => {
    renderStrip(
      tab('web-2', { url: 'https://a.test/', permissions: [{ feature: 'camera', text: '摄像头', allowed: false }] }),
    );
    const button = screen.getByRole('button', { name: '网站权限' });
    expect(button.getAttribute('title')).toContain('摄像头：已拒绝');
    await fireEvent.click(button);
    expect(bridge.callsOf('tabs_permission_menu')).toEqual([{ id: 'web-2' }]);
  });
});
