import { beforeEach, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import ConnectScreen from './ConnectScreen.svelte';

const LINK = 'quillbeam://connect?site=https%3A%2F%2Fshop.example.com&code=abc';

let bridge: MockBridge;

beforeEach(() => {
  bridge = installMockBridge()
    .on('app_info', () => ({
      version: '2.2.1',
      platform: 'windows',
      device_name: 'PC-1',
      site: null,
      connected: false,
    }))
    .on('take_deep_links', () => [LINK]);
});

describe('confirm view', () => {
  it('reads the account, then offers the connect button', async () => {
    let answer!: (v: unknown) => void;
    bridge.on('connect_preview', () => new Promise((r) => (answer = r)) as never);
    render(ConnectScreen, { hash: '' });
    await settle(10);
    expect(document.querySelector('.brand')?.textContent?.trim()).toBe('翠屿引擎工作台 · v2.2.1');
    expect(screen.getByRole('heading', { name: '连接这个网站？' })).toBeTruthy();
    expect(screen.getByText('shop.example.com')).toBeTruthy();
    expect(screen.getByText('读取中…')).toBeTruthy();
    expect(screen.getByText('PC-1')).toBeTruthy();
    expect((screen.getByRole('button', { name: '连接' }) as HTMLButtonElement).disabled).toBe(true);

    answer({ account: { username: 'lin', roleLabel: '管理员' } });
    await settle(10);
    expect(screen.getByText('lin（管理员）')).toBeTruthy();
    expect((screen.getByRole('button', { name: '连接' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
