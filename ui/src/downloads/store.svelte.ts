// The downloads of this run as the host last told them; the tab bar's button and the
// downloads list both draw from it.

import { invoke, listen } from '../lib/bridge';
import type { DownloadsState } from '../lib/types';

export class DownloadsStore {
  current = $state<DownloadsState>({ items: [], running: 0, progress: null, open: false });
  private started = false;

  start() {
    if (this.started) return;
    this.started = true;
    let announced = false;
    listen('downloads-changed', (state) => {
      if (!isState(state)) return;
      announced = true;
      this.current = state;
    }).catch(() => {});
    invoke('downloads_state').then(
      (state) => {
        if (!announced && isState(state)) this.current = state;
      },
      () => {},
    );
  }

  set(state: DownloadsState) {
    if (isState(state)) this.current = state;
  }
}

function isState(value: unknown): value is DownloadsState {
  return typeof value === 'object' && value !== null && Array.isArray((value as DownloadsState).items);
}

/** "12.3 MB", "512 KB", "80 B". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${Math.max(0, Math.round(bytes))} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  return `${(bytes / 1024 / 1024 / 1024).toFixed(2)} GB`;
}

/** The state of one download in the user's words. */
export function stateText(item: DownloadsState['items'][number]): string {
  switch (item.state) {
    case 'running':
      return '正在下载';
    case 'done':
      return '已完成';
    case 'cancelled':
      return '已取消';
    default:
      return `失败：${item.error || '下载中断'}`;
  }
}

/** What the size column says: "3.2 MB / 50.0 MB" while running, the size once done. */
export function amountText(item: DownloadsState['items'][number]): string {
  if (item.state === 'running')
    return item.total > 0 ? `${sizeText(item.received)} / ${sizeText(item.total)}` : sizeText(item.received);
  if (item.state === 'done') return sizeText(item.total > 0 ? item.total : item.received);
  return '';
}
