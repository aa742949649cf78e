// Small snapshots for component tests, shaped like the host's.

import type { PaneEntry, Snapshot, TabEntry } from './types';
import { defaultSnapshot } from './snapshot.svelte';

export function tab(id: string, over: Partial<TabEntry> = {}): TabEntry {
  const kind = id === 'main' || id === 'collector' || id === 'prospector' ? id : 'web';
  return {
    id,
    kind,
    title: id === 'main' ? '后台' : id,
    url: null,
    loading: false,
    attention: false,
    closable: id !== 'main',
    pane: null,
    focused: false,
    notice: null,
    ...over,
  };
}

export function pane(slot: number, tabId: string, focused = false): PaneEntry {
  return { slot, pane: slot + 1, tab: tabId, rect: [0, 36, 640, 784], focused };
}

export function snapshotOf(tabs: TabEntry[], panes: PaneEntry[] = [], over: Partial<Snapshot> = {}): Snapshot {
  return {
    ...defaultSnapshot(),
    dock: { open: false, width: 380, rect: null },
    tabs,
    panes,
    ...over,
  };
}
