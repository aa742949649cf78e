// Closing a tab: the tab fades out first and the host is asked to close it once
// the fade has had its time, so the bar never jumps under the pointer.

import { SvelteSet } from 'svelte/reactivity';
import { invoke } from '../lib/bridge';
import { prefersReducedMotion } from '../lib/motion';

export const CLOSE_DELAY_MS = 150;

export class TabCloser {
  /** Ids in the closing state: drawn fading, ignoring the pointer. */
  readonly closing = new SvelteSet<string>();

  close(id: string): void {
    if (this.closing.has(id)) return;
    this.closing.add(id);
    const send = () => {
      invoke('tabs_close', { id })
        .catch(() => {})
        .finally(() => this.closing.delete(id));
    };
    if (prefersReducedMotion()) send();
    else setTimeout(send, CLOSE_DELAY_MS);
  }
}
