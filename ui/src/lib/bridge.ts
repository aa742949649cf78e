// The one way the workbench pages reach the host. The host injects
// `window.quillbeam` at document start into every page it shows; every command
// and event the pages use is listed in the two maps below, so a misspelt name or
// argument is a type error instead of a silent refusal at run time.

import type {
  AppInfo,
  ConnectPreview,
  PermissionFeature,
  DownloadsState,
  PointerReport,
  Snapshot,
  WorkbenchSettings,
} from './types';

export interface QuillbeamHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    quillbeam?: QuillbeamHost;
  }
}

type NoArgs = Record<string, never>;

export interface CommandMap {
  app_info: { args: NoArgs; result: AppInfo };
  take_deep_links: { args: NoArgs; result: string[] };
  connect_preview: { args: { site: string; code: string }; result: ConnectPreview };
  connect_site: { args: { site: string; code: string }; result: unknown };
  enter_site: { args: { next?: string | null }; result: null };
  bridge_settings: {
    args: { patch: Partial<WorkbenchSettings> | null };
    result: WorkbenchSettings;
  };
  bridge_open_external: { args: { url: string }; result: null };
  bridge_agent_dock: { args: { open: boolean | null }; result: { open: boolean } };
  tabs_state: { args: NoArgs; result: Snapshot };
  tabs_new: { args: NoArgs; result: string };
  tabs_select: { args: { id: string }; result: null };
  tabs_close: { args: { id: string }; result: null };
  tabs_navigate: { args: { id: string; url: string }; result: null };
  tabs_history: {
    args: { id: string; action: 'back' | 'forward' | 'reload' | 'stop' };
    result: null;
  };
  tabs_focus_pane: { args: { pane: number }; result: null };
  tabs_menu: { args: { id: string }; result: null };
  tabs_list_menu: { args: NoArgs; result: null };
  tabs_drag_start: { args: { id: string; kind: 'tab' | 'resize' | 'dock' }; result: null };
  tabs_drag_pointer: { args: { phase: 'move' | 'up'; x: number; y: number }; result: null };
  tabs_drag_cancel: { args: NoArgs; result: null };
  tabs_drop: { args: { pane: number; zone: string }; result: boolean };
  tabs_drop_bar: { args: { id: string; index: number | null }; result: null };
  tabs_set_ratio: { args: { id: number; ratio: number; save: boolean }; result: null };
  tabs_set_dock_width: { args: { width: number; save: boolean }; result: null };
  tabs_permission_answer: { args: { id: string; ask: number; allow: boolean }; result: null };
  tabs_permission_revoke: { args: { id: string; feature: PermissionFeature }; result: null };
  tabs_permission_menu: { args: { id: string }; result: null };
  tabs_popup_open: { args: { id: string }; result: string };
  tabs_popup_dismiss: { args: { id: string }; result: null };
  tabs_certificate_continue: { args: { id: string }; result: null };
  downloads_state: { args: NoArgs; result: DownloadsState };
  downloads_panel: { args: { open: boolean | null }; result: { open: boolean } };
  downloads_cancel: { args: { id: number }; result: DownloadsState };
  downloads_retry: { args: { id: number }; result: DownloadsState };
  downloads_clear: { args: NoArgs; result: DownloadsState };
  downloads_open: { args: { id: number }; result: null };
  downloads_show: { args: { id: number }; result: null };
  tabs_find: { args: { id: string; text: string; backward?: boolean }; result: null };
  tabs_find_close: { args: { id: string }; result: null };
  tabs_zoom: { args: { id: string; action: 'in' | 'out' | 'reset' }; result: null };
  tabs_dialog_answer: {
    args: {
      id: string;
      dialog: number;
      ok: boolean;
      text?: string;
      silence?: boolean;
      user?: string;
      password?: string;
      remember?: boolean;
    };
    result: null;
  };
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

/** Rejection text when the page is opened outside the workbench (a plain browser). */
export const NO_HOST_TEXT = '这个页面只能在翠屿引擎工作台里使用（没有找到工作台的桥接接口）';

function host(): QuillbeamHost | null {
  return typeof window !== 'undefined' && window.quillbeam ? window.quillbeam : null;
}

type ArgsParam<K extends CommandName> = CommandArgs<K> extends NoArgs ? [] : [CommandArgs<K>];

/**
 * Calls a host command. Rejects with the host's error text (normally a short
 * Chinese sentence for the user); callers decide whether to show it.
 */
export function invoke<K extends CommandName>(
  cmd: K,
  ...args: ArgsParam<K>
): Promise<CommandResult<K>> {
  const h = host();
  if (!h) return Promise.reject(NO_HOST_TEXT);
  try {
    return h.invoke(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandResult<K>>;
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
  if (!h) return Promise.reject(NO_HOST_TEXT);
  try {
    return h.listen(event, handler as (payload: unknown) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}
