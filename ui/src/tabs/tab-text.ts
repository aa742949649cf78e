// Texts of a tab in the bar, kept apart from the markup so the rules read in one place.

import type { TabEntry } from '../lib/types';

export const DRAG_HINT = '拖到下面某一栏的边上可以分栏；右键有更多操作';

/** Below this width (px) a tab gives its close button's room to the title unless it is focused. */
export const NARROW_TAB = 128;

/** Shown while letting go of a dragged tab would merge its pane back into the bar. */
export const MERGE_NOTE = '松手放回标签栏（合并这一栏）';

/** What the tab's mark in the bar says about its page. */
export function troubleText(tab: TabEntry): string | null {
  if (tab.trouble === 'crashed') return '网页已停止运行';
  if (tab.trouble === 'stuck') return '网页没有响应';
  return null;
}

export function tabTooltip(tab: TabEntry): string {
  const lines = [tab.title];
  const trouble = troubleText(tab);
  if (trouble) lines.push(trouble);
  if (tab.url) lines.push(tab.url);
  if (tab.id !== 'main') lines.push(DRAG_HINT);
  return lines.join('\n');
}

/** Web tabs are closed for good; the others are only collapsed and come back when needed. */
export function closeLabels(tab: TabEntry): { label: string; title: string } {
  return tab.kind === 'web'
    ? { label: `关闭“${tab.title}”`, title: '关闭标签（Ctrl+W）' }
    : { label: `收起“${tab.title}”标签`, title: '收起标签（网页不关，任务照跑；需要时会再出现）\nCtrl+W' };
}

/** Active: shown in some pane when split, or the focused one with a single pane. */
export function isActive(tab: TabEntry, multiPane: boolean): boolean {
  return multiPane ? tab.pane != null : tab.focused;
}
