// The workspace as the host last described it. The pages keep no workspace
// state of their own: they render this snapshot and send commands.

import { invoke, listen } from './bridge';
import type { PaneEntry, Snapshot, TabEntry } from './types';

export function defaultSnapshot(): Snapshot {
  return {
    barHeight: 36,
    addrHeight: 34,
    window: [1280, 820],
    focus: 1,
    drag: null,
    panes: [],
    dividers: [],
    tabs: [
      {
        id: 'main',
        kind: 'main',
        title: '后台',
        attention: false,
        closable: false,
        focused: true,
        loading: false,
      },
    ],
  };
}

export class SnapshotStore {
  // Replaced whole on every change, never mutated: no deep proxy needed.
  current = $state.raw<Snapshot>(defaultSnapshot());
  /** True once the host has answered or announced a snapshot. */
  loaded = $state(false);
  private started = false;

  /** Fetches the snapshot once and follows "tabs-changed". Failures keep the default. */
  start(): void {
    if (this.started) return;
    this.started = true;
    let announced = false;
    listen('tabs-changed', (snapshot) => {
      announced = true;
      this.set(snapshot);
    }).catch(() => {});
    invoke('tabs_state').then(
      (snapshot) => {
        // An announcement that overtook the answer is the newer state.
        if (!announced) this.set(snapshot);
      },
      () => {},
    );
  }

  set(snapshot: Snapshot): void {
    if (!snapshot || typeof snapshot !== 'object' || !Array.isArray(snapshot.tabs)) return;
    // Members the host left out keep their defaults rather than breaking the pages.
    this.current = { ...defaultSnapshot(), ...snapshot };
    this.loaded = true;
  }

  get multiPane(): boolean {
    return this.current.panes.length >= 2;
  }

  paneAt(slot: number): PaneEntry | undefined {
    return this.current.panes.find((p) => p.slot === slot);
  }

  tab(id: string): TabEntry | undefined {
    return this.current.tabs.find((t) => t.id === id);
  }
}

export const snapshot = new SnapshotStore();
