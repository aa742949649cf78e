import { beforeEach, describe, expect, it } from 'vitest';
import { installMockBridge, settle, type MockBridge } from './bridge-mock';
import { snapshotOf, tab } from './fixtures';
import { defaultSnapshot, SnapshotStore } from './snapshot.svelte';
import type { Snapshot } from './types';

let bridge: MockBridge;

beforeEach(() => {
  bridge = installMockBridge();
});

describe('SnapshotStore', () => {
  it('starts from the default, takes the answer, then every announcement', async () => {
    const first = snapshotOf([tab('main', { focused: true }), tab('web-1')]);
    const second = snapshotOf([tab('main'), tab('web-1', { focused: true })]);
    bridge.on('tabs_state', () => first);
    const store = new SnapshotStore();
    expect(store.current).toEqual(defaultSnapshot());
    store.start();
    await settle();
    expect(store.current.tabs.map((t) => t.id)).toEqual(['main', 'web-1']);
    bridge.emit('tabs-changed', second);
    expect(store.current).toEqual(second);
  });

  it('an announcement that overtakes the first answer wins', async () => {
    let answer!: (s: Snapshot) => void;
    bridge.on('tabs_state', () => new Promise<Snapshot>((r) => (answer = r)));
    const newer = snapshotOf([tab('main'), tab('web-9', { focused: true })]);
    const store = new SnapshotStore();
    store.start();
    await settle();
    bridge.emit('tabs-changed', newer);
    answer(snapshotOf([tab('main', { focused: true })]));
    await settle();
    expect(store.current).toEqual(newer);
  });

  it('keeps the default when the host fails', async () => {
    bridge.on('tabs_state', () => {
      throw '不允许的本机操作';
    });
    const store = new SnapshotStore();
    store.start();
    await settle();
    expect(store.current).toEqual(defaultSnapshot());
    expect(store.loaded).toBe(false);
  });
});
