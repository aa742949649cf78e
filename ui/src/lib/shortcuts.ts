// Keyboard shortcuts of the tab bar and the address strips. Each key reaches only the view that
// has the keyboard focus, so every page that can have it handles the same keys the same way.

import { invoke } from './bridge';
import type { Snapshot } from './types';

export type Shortcut = 'new-tab' | 'close-tab' | 'next-tab' | 'previous-tab' | 'address';

export function shortcutOf(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): Shortcut | null {
  if (!e.ctrlKey || e.altKey || e.metaKey) return null;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key === 'Tab') return e.shiftKey ? 'previous-tab' : 'next-tab';
  if (e.shiftKey) return null;
  if (key === 't') return 'new-tab';
  if (key === 'w') return 'close-tab';
  if (key === 'l') return 'address';
  return null;
}

/** The tab `step` places from the focused one in bar order, going round at the ends. */
export function tabBeside(snap: Snapshot, step: 1 | -1): string | null {
  const tabs = snap.tabs;
  if (tabs.length < 2) return null;
  const at = tabs.findIndex((t) => t.focused);
  return tabs[(Math.max(at, 0) + step + tabs.length) % tabs.length].id;
}

const ignore = () => {};

/**
 * Carries out what the host can do for a shortcut; "address" is left to the page (the caller
 * focuses its own box). Returns whether the key was one of ours.
 */
export function runShortcut(shortcut: Shortcut, snap: Snapshot): boolean {
  switch (shortcut) {
    case 'new-tab':
      invoke('tabs_new').catch(ignore);
      return true;
    case 'close-tab': {
      const focused = snap.tabs.find((t) => t.focused);
      if (focused?.closable) invoke('tabs_close', { id: focused.id }).catch(ignore);
      return true;
    }
    case 'next-tab':
    case 'previous-tab': {
      const id = tabBeside(snap, shortcut === 'next-tab' ? 1 : -1);
      if (id) invoke('tabs_select', { id }).catch(ignore);
      return true;
    }
    case 'address':
      return true;
  }
}
