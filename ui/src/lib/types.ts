// Shapes of the JSON documents the host sends to the workbench pages.

export type Rect = [number | null, number | null, number | null, number | null];

export type TabKind = 'main' | 'prospector' | 'collector' | 'web';

export interface TabEntry {
  id: string;
  kind: TabKind;
  title: string;
  url?: string | null;
  loading: boolean;
  attention: boolean;
  closable: boolean;
  pane?: number | null;
  focused: boolean;
  notice?: string | null;
  /** The page's process ended ("crashed") or has stopped answering ("stuck"). */
  trouble?: 'crashed' | 'stuck' | null;
  /** The page's history has a page before (after) the one shown. */
  canGoBack?: boolean;
  canGoForward?: boolean;
  /** The first of the page's permission requests waiting for an answer. */
  prompt?: PermissionPrompt | null;
  /** A window the page opened without a click, held back. */
  popup?: string | null;
  /** The engine did not trust the page's certificate. */
  certificate?: CertificateNotice | null;
  /** The answers stored for the origin the tab shows. */
  permissions?: StoredPermission[];
  /** The page's zoom (1 is 100 %). */
  zoom?: number;
  /** The strip's find bar, while open: the text, the match shown (from 1) and how many. */
  find?: FindState | null;
  /** A dialog the tab's page waits on, drawn in the pane's strip. */
  dialog?: PageDialog | null;
}

export interface FindState {
  text: string;
  active: number;
  total: number;
}

export type PermissionFeature =
  | 'notifications'
  | 'geolocation'
  | 'microphone'
  | 'camera'
  | 'microphone-camera'
  | 'screen'
  | 'clipboard-read'
  | 'fullscreen';

export interface PermissionPrompt {
  id: number;
  origin: string;
  feature: PermissionFeature;
  text: string;
  waiting: number;
}

export interface CertificateNotice {
  url: string;
  text: string;
  canContinue: boolean;
}

export interface StoredPermission {
  feature: PermissionFeature;
  text: string;
  allowed: boolean;
}

export interface PageDialog {
  id: number;
  kind: 'alert' | 'confirm' | 'prompt' | 'leave' | 'signin';
  /** The asking site as shown ("a.test"). */
  origin: string;
  /** The page's text; a sign-in's realm. */
  message: string;
  /** A prompt's text box; a sign-in's name. */
  defaultText: string;
  /** The same site asked a moment ago: offer to silence it. */
  silence: boolean;
  /** Sign-in: the name and password given last were refused. */
  retry: boolean;
}

export interface PaneEntry {
  slot: number;
  pane: number;
  tab: string;
  rect: Rect;
  focused: boolean;
}

export interface DividerEntry {
  slot: number;
  id: number;
  dir: 'row' | 'col';
  rect: Rect;
  area: Rect;
}

export interface DropEntry {
  pane: number;
  sides: Array<'left' | 'right' | 'top' | 'bottom'>;
  replace: boolean;
}

export type DragState =
  | { kind: 'resize'; id: number }
  | { kind: 'dock'; id: 0 }
  | { kind: 'tab'; id: string; title: string; drops: DropEntry[] };

export interface DockState {
  open: boolean;
  width: number | null;
  rect: Rect | null;
}

export interface Snapshot {
  barHeight: number;
  addrHeight: number;
  window: [number, number];
  focus: number;
  drag: DragState | null;
  dock?: DockState;
  panes: PaneEntry[];
  dividers: DividerEntry[];
  tabs: TabEntry[];
}

export type Theme = 'light' | 'dark' | 'system';

export interface WorkbenchSettings {
  closeToTray: unknown;
  clipboardWatch: unknown;
  theme: unknown;
  autostart: unknown;
  uiScale: unknown;
  shortcut: unknown;
  waNotify: unknown;
  closeWithoutTray: unknown;
  downloadAsk: unknown;
  searchSite: unknown;
  devTools: unknown;
}

export interface AppInfo {
  version: string;
  platform: string;
  device_name: string | null;
  site: string | null;
  connected: boolean;
}

export interface ConnectAccount {
  username?: string;
  roleLabel?: string;
}

export interface ConnectPreview {
  account?: ConnectAccount;
  [key: string]: unknown;
}

export interface PointerReport {
  x: number;
  y: number;
  phase: 'move' | 'up';
}

/** One download of this run, as the host lists it. */
export interface DownloadItem {
  id: number;
  name: string;
  url: string;
  path: string;
  state: 'running' | 'done' | 'cancelled' | 'failed';
  received: number;
  /** -1 while the size is unknown. */
  total: number;
  error: string;
  canResume: boolean;
}

export interface DownloadsState {
  items: DownloadItem[];
  running: number;
  /** Share of the running downloads' bytes, null when unknown or none runs. */
  progress: number | null;
  /** Whether the downloads panel is shown. */
  open: boolean;
}
