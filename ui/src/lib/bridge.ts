// The one way the workbench pages reach the host. The host injects
// `window.quillbeam` at document start into every page it shows. The commands the
// pages may call are typed in commands.ts (produced from the host's command contract)
// and the events below, so a misspelt name or argument is a type error instead of a
// silent refusal at run time.

import type { CommandMap, NoArgs } from './commands';
import type { HostFailure } from './errors';
import type { DownloadsState, PointerReport, Snapshot, WorkbenchSettings } from './types';

export type { CommandMap } from './commands';

export interface QuillbeamHost {
  /** Rejects with the failure's text only (the form the site's pages use). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Rejects with the failure's {code, text}. */
  request(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    quillbeam?: QuillbeamHost;
  }
}

export interface EventMap {
  'tabs-changed': Snapshot;
  'tabs-pointer': PointerReport;
  'deep-link': string;
  'workbench-settings': WorkbenchSettings;
  /** To one address strip: a shortcut wants the keyboard in its address box. */
  'tabs-focus-address': Record<string, never>;
  'tabs-focus-find': Record<string, never>;
  /** To the tab bar and the downloads list: the downloads of this run (at most every 200 ms while bytes arrive). */
  'downloads-changed': DownloadsState;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];

/** Rejection when the page is opened outside the workbench (a plain browser). */
export const NO_HOST: HostFailure = {
  code: 'no-host',
  text: '这个页面只能在翠屿引擎工作台里使用（没有找到工作台的桥接接口）',
};

function host(): QuillbeamHost | null {
  return typeof window !== 'undefined' && window.quillbeam ? window.quillbeam : null;
}

type ArgsParam<K extends CommandName> = CommandArgs<K> extends NoArgs ? [] : [CommandArgs<K>];

/**
 * Calls a host command. Rejects with the host's failure, {code, text} (the text a short
 * Chinese sentence for the person); callers decide by the code whether to show it.
 */
export function invoke<K extends CommandName>(
  cmd: K,
  ...args: ArgsParam<K>
): Promise<CommandResult<K>> {
  const h = host();
  if (!h) return Promise.reject(NO_HOST);
  try {
    return h.request(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandResult<K>>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Listens to a host event; resolves to the function that stops listening. */
/**
 * Listens from a component's onMount: returns the cleanup to return from it, which stops
 * listening even when the component goes before the listening has started.
 */
export function listenWhileMounted<E extends keyof EventMap>(
  event: E,
  handler: (payload: EventMap[E]) => void,
): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  listen(event, handler).then(
    (unlisten) => (gone ? unlisten() : (stop = unlisten)),
    () => {},
  );
  return () => {
    gone = true;
    stop?.();
  };
}

export function listen<E extends keyof EventMap>(
  event: E,
  handler: (payload: EventMap[E]) => void,
): Promise<() => void> {
  const h = host();
  if (!h) return Promise.reject(NO_HOST);
  // The host's listen rejects with a text, as the site's pages read it.
  const failed = (e: unknown) =>
    Promise.reject(typeof e === 'string' ? ({ code: 'listen-refused', text: e } satisfies HostFailure) : e);
  try {
    return h.listen(event, handler as (payload: unknown) => void).catch(failed);
  } catch (e) {
    return failed(e);
  }
}
