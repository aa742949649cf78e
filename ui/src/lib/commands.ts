// Produced by scripts/contract from the host's command contract (src/core/command_contract.cpp).
// Not edited by hand: change the contract and run scripts/contract.

import type {
  AppInfo,
  ConnectPreview,
  DownloadsState,
  PermissionFeature,
  Snapshot,
  WorkbenchSettings,
} from './types';

export type NoArgs = Record<string, never>;

/** Every command the workbench's own pages may call: its arguments and its result. */
export interface CommandMap {
  app_info: { args: NoArgs; result: AppInfo };
  take_deep_links: { args: NoArgs; result: string[] };
  connect_preview: { args: { site: string; code: string }; result: ConnectPreview };
  connect_site: { args: { site: string; code: string }; result: unknown };
  enter_site: { args: { next?: string | null }; result: null };
  bridge_settings: { args: { patch?: Partial<WorkbenchSettings> | null }; result: WorkbenchSettings };
  bridge_open_external: { args: { url: string }; result: null };
  bridge_agent_dock: { args: { open?: boolean | null }; result: { open: boolean } };
  tabs_state: { args: NoArgs; result: Snapshot };
  tabs_new: { args: NoArgs; result: string };
  tabs_select: { args: { id: string }; result: null };
  tabs_close: { args: { id: string }; result: null };
  tabs_navigate: { args: { id: string; url: string }; result: null };
  tabs_history: { args: { id: string; action: 'back' | 'forward' | 'reload' | 'stop' }; result: null };
  tabs_focus_pane: { args: { pane: number }; result: null };
  tabs_menu: { args: { id: string }; result: null };
  tabs_list_menu: { args: NoArgs; result: null };
  tabs_drag_start: { args: { id: string; kind: 'tab' | 'resize' | 'dock' }; result: null };
  tabs_drag_pointer: { args: { phase: 'move' | 'up'; x: number; y: number }; result: null };
  tabs_drag_cancel: { args: NoArgs; result: null };
  tabs_drop: { args: { pane: number; zone: string }; result: boolean };
  tabs_drop_bar: { args: { id: string; index?: number | null }; result: null };
  tabs_set_ratio: { args: { id: number; ratio: number; save?: boolean | null }; result: null };
  tabs_set_dock_width: { args: { width: number; save?: boolean | null }; result: null };
  tabs_permission_answer: { args: { id: string; ask: number; allow: boolean }; result: null };
  tabs_permission_revoke: { args: { id: string; feature: PermissionFeature }; result: null };
  tabs_permission_menu: { args: { id: string }; result: null };
  tabs_popup_open: { args: { id: string }; result: string };
  tabs_popup_dismiss: { args: { id: string }; result: null };
  tabs_certificate_continue: { args: { id: string }; result: null };
  tabs_dialog_answer: { args: { id: string; dialog: number; ok: boolean; text?: string | null; silence?: boolean | null; user?: string | null; password?: string | null; remember?: boolean | null }; result: null };
  tabs_find: { args: { id: string; text: string; backward?: boolean | null }; result: null };
  tabs_find_close: { args: { id: string }; result: null };
  tabs_zoom: { args: { id: string; action: 'in' | 'out' | 'reset' }; result: null };
  downloads_state: { args: NoArgs; result: DownloadsState };
  downloads_panel: { args: { open?: boolean | null }; result: { open: boolean } };
  downloads_cancel: { args: { id: number }; result: DownloadsState };
  downloads_retry: { args: { id: number }; result: DownloadsState };
  downloads_clear: { args: NoArgs; result: DownloadsState };
  downloads_open: { args: { id: number }; result: null };
  downloads_show: { args: { id: number }; result: null };
}
