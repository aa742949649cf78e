import { describe, expect, it } from 'vitest';
import type { DownloadItem } from '../lib/types';
import { amountText, sizeText, stateText } from './store.svelte';

function item(over: Partial<DownloadItem>): DownloadItem {
  return { id: 1, name: 'a.csv', url: '', path: '', state: 'running', received: 0, total: -1, error: '', canResume: false, ...over };
}

describe('downloads list texts', () => {
  it.each([
    [item({ state: 'running' }), '正在下载'],
    [item({ state: 'done' }), '已完成'],
    [item({ state: 'cancelled' }), '已取消'],
    [item({ state: 'failed', error: '网络断开' }), '失败：网络断开'],
    [item({ state: 'failed' }), '失败：下载中断'],
  ])('state %#', (it_, text) => {
    expect(stateText(it_)).toBe(text);
  });

  it('shows progress while running and the size once done', () => {
    expect(amountText(item({ received: 3 * 1024 * 1024, total: 50 * 1024 * 1024 }))).toBe('3.0 MB / 50.0 MB');
    expect(amountText(item({ received: 2048 }))).toBe('2 KB'); // size unknown
    expect(amountText(item({ state: 'done', received: 10, total: 10 }))).toBe('10 B');
    expect(amountText(item({ state: 'cancelled', received: 10 }))).toBe('');
    expect(sizeText(3 * 1024 * 1024 * 1024)).toBe('3.00 GB');
  });
});
