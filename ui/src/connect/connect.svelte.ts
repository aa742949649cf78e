// The connect screen's state machine: enter the back office when this computer
// is already connected, otherwise guide the user through connecting (the site's
// settings page hands a one-time code over a "quillbeam://" link) and show an
// offline view when entering fails.

import { invoke, listen } from '../lib/bridge';
import { errorText } from '../lib/errors';

/** An address the open button cannot read. */
export const SITE_UNREADABLE = '网站地址不对，请检查后再试。';
import type { AppInfo, ConnectAccount } from '../lib/types';

export interface PendingConnect {
  site: string;
  code: string;
  account?: ConnectAccount;
}

export type ConnectView =
  | { name: 'loading' }
  | { name: 'entering' }
  | { name: 'connect'; error?: string }
  | { name: 'confirm'; pending: PendingConnect; busy: boolean; error?: string }
  | { name: 'offline'; error: string };

/** The site and code of an accepted deep link, or null for anything else. */
export function parseDeepLink(link: unknown): { site: string; code: string } | null {
  if (typeof link !== 'string') return null;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== 'quillbeam:') return null;
  const site = url.searchParams.get('site');
  const code = url.searchParams.get('code');
  return site && code ? { site, code } : null;
}

/** "https://shop.example.com" → "shop.example.com", as the confirm view shows it. */
export function bareSite(site: string): string {
  return site.replace(/^https?:\/\//, '');
}

export class ConnectModel {
  info = $state<AppInfo | null>(null);
  view = $state.raw<ConnectView>({ name: 'loading' });
  siteInput = $state('');

  // Every change of view bumps the generation; an answer that arrives after the
  // user (or a new deep link) moved on must not overwrite the newer view.
  private generation = 0;
  private unlisten: (() => void) | null = null;
  private disposed = false;

  constructor(private readonly hash: string) {}

  private show(view: ConnectView): number {
    this.view = view;
    return ++this.generation;
  }

  private current(gen: number): boolean {
    return gen === this.generation && !this.disposed;
  }

  async start(): Promise<void> {
    // Listening comes first: a link handed over after the pending ones were taken but before
    // a later listen would reach neither. One that comes both ways is confirmed once.
    try {
      const unlisten = await listen('deep-link', (payload) => void this.handleDeepLink(payload));
      if (this.disposed) unlisten();
      else this.unlisten = unlisten;
    } catch {
      // Links still reach the page through take_deep_links on the next load.
    }
    try {
      this.info = await invoke('app_info');
      this.siteInput = this.info?.site ?? '';
    } catch {
      // Without the device information the user can still connect.
    }
    let links: string[] = [];
    try {
      const taken = await invoke('take_deep_links');
      if (Array.isArray(taken)) links = taken;
    } catch {
      // No pending links.
    }
    if (this.disposed) return;
    const link = links.find((l) => typeof l === 'string' && l.startsWith('quillbeam://'));

    // A link that is not an accepted one is ignored like any other bad link, so
    // the start goes on instead of staying on "loading".
    if (link !== undefined && parseDeepLink(link)) {
      void this.handleDeepLink(link);
    } else if (this.view.name !== 'loading') {
      // A link that arrived meanwhile is being confirmed.
    } else if (this.hash === '#/offline') {
      this.show({ name: 'offline', error: '连不上网站。' });
    } else if (this.info?.connected && this.hash !== '#/connect') {
      void this.enter();
    } else {
      this.show({ name: 'connect' });
    }
  }

  dispose(): void {
    this.disposed = true;
    this.unlisten?.();
    this.unlisten = null;
  }

  async handleDeepLink(link: unknown): Promise<void> {
    const parsed = parseDeepLink(link);
    if (!parsed) return;
    const shown = this.view;
    // The same link again while its confirmation stands (it came as an event and with the
    // pending links): nothing new to show. After a failed preview it is tried again.
    const same = shown.name === 'confirm' && shown.pending.site === parsed.site && shown.pending.code === parsed.code;
    if (same && !shown.error) return;
    const pending: PendingConnect = { ...parsed };
    const gen = this.show({ name: 'confirm', pending, busy: true });
    try {
      const reply = await invoke('connect_preview', parsed);
      if (!this.current(gen)) return;
      const account = (reply as { account?: ConnectAccount } | null)?.account;
      this.show({ name: 'confirm', pending: { ...pending, account }, busy: false });
    } catch (e) {
      if (!this.current(gen)) return;
      this.show({ name: 'confirm', pending, busy: false, error: errorText(e) });
    }
  }

  async enter(): Promise<void> {
    const gen = this.show({ name: 'entering' });
    try {
      await invoke('enter_site', { next: '/admin' });
      // The host replaces this page with the back office.
    } catch (e) {
      if (this.current(gen)) this.show({ name: 'offline', error: errorText(e) });
    }
  }

  /** The connect button of the confirm view. */
  async confirm(): Promise<void> {
    const view = this.view;
    if (view.name !== 'confirm' || view.busy || !view.pending.account) return;
    const { pending } = view;
    const gen = this.show({ name: 'confirm', pending, busy: true });
    try {
      await invoke('connect_site', { site: pending.site, code: pending.code });
    } catch (e) {
      if (this.current(gen)) this.show({ name: 'confirm', pending, busy: false, error: errorText(e) });
      return;
    }
    if (!this.current(gen)) return;
    this.info = {
      ...(this.info ?? { version: '', platform: '', device_name: null }),
      site: pending.site,
      connected: true,
    };
    await this.enter();
  }

  /** "不是我" and "重新连接". */
  backToConnect(): void {
    this.show({ name: 'connect' });
  }

  /** "重试" of the offline view. */
  retry(): Promise<void> {
    return this.enter();
  }

  /** The open button: the site's workbench settings page in the user's browser. */
  async openInBrowser(): Promise<void> {
    let text = this.siteInput.trim();
    if (!text) return;
    if (!/^https?:\/\//i.test(text)) text = 'https://' + text;
    const gen = this.generation;
    let origin: string;
    try {
      origin = new URL(text).origin;
    } catch (e) {
      this.show({ name: 'connect', error: errorText(e, SITE_UNREADABLE) });
      return;
    }
    try {
      await invoke('bridge_open_external', { url: origin + '/admin/workbench' });
    } catch (e) {
      if (this.current(gen)) this.show({ name: 'connect', error: errorText(e) });
    }
  }
}
