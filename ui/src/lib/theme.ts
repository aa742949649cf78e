// Every workbench page follows the user's colour setting: the host answers it
// once at load and announces changes with "workbench-settings".

import { invoke, listen } from './bridge';
import type { Theme } from './types';

export function themeOf(settings: unknown): Theme {
  const theme = (settings as { theme?: unknown } | null)?.theme;
  return theme === 'light' || theme === 'dark' ? theme : 'system';
}

function apply(settings: unknown): void {
  document.documentElement.dataset.theme = themeOf(settings);
}

/** Applies the current theme and follows later changes. Failures leave "system". */
export function startTheme(): void {
  document.documentElement.dataset.theme ??= 'system';
  // A change announced while the first answer is on its way is newer than that answer.
  let changed = false;
  listen('workbench-settings', (settings) => {
    changed = true;
    apply(settings);
  }).catch(() => {});
  invoke('bridge_settings', { patch: null }).then(
    (settings) => changed || apply(settings),
    () => {},
  );
}
