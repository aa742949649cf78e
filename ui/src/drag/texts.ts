// Texts of the divider and overlay pages, in one place.

import type { DragState } from '../lib/types';
import type { Zone } from './geometry';

export const ROW_DIVIDER_LABEL = '拖动调整左右两栏宽度，双击恢复一半一半';
export const COL_DIVIDER_LABEL = '拖动调整上下两栏高度，双击恢复一半一半';
export const DOCK_DIVIDER_LABEL = '拖动调整助手栏宽度，双击恢复默认宽度';

export const ZONE_LABELS: Record<Zone, string> = {
  left: '放到左侧',
  right: '放到右侧',
  top: '放到上方',
  bottom: '放到下方',
  center: '换到这一栏',
};

export const DOCK_PANEL_LABEL = '助手';
export const CANCEL_LABEL = '取消';

export function dragTip(drag: DragState): string {
  switch (drag.kind) {
    case 'tab':
      return `正在拖“${drag.title}”：拖到某一栏的边上分出新栏（最多 4 栏），拖到中间换掉那一栏，拖回标签栏合并。松手放下，Esc 取消。`;
    case 'dock':
      return '拖动调整助手栏宽度，松手保存；Esc 取消。';
    case 'resize':
      return '拖动调整两栏大小，松手保存；Esc 取消。';
  }
}
