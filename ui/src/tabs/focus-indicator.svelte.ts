// The 2 px accent bar under the focused tab. It slides when the focus moves to
// another tab and jumps otherwise (first placement, tabs growing, shrinking or
// the bar resizing), so it never lags behind the layout.

import { prefersReducedMotion } from '../lib/motion';

const INSET = 8;

export class FocusIndicator {
  x = $state(0);
  width = $state(0);
  visible = $state(false);
  slide = $state(false);
  private tabId: string | null = null;

  /** After a new snapshot: `el` is the focused tab's element, if it is drawn. */
  follow(el: HTMLElement | null, id: string | null): void {
    if (!el) {
      this.visible = false;
      this.tabId = null;
      return;
    }
    const moved = this.visible && id !== this.tabId;
    this.tabId = id;
    this.place(el, moved && !prefersReducedMotion());
  }

  /** The list or a tab changed size. */
  relayout(el: HTMLElement | null): void {
    if (el) this.place(el, false);
    else this.visible = false;
  }

  private place(el: HTMLElement, slide: boolean): void {
    this.slide = slide;
    this.x = el.offsetLeft + INSET;
    this.width = Math.max(el.offsetWidth - 2 * INSET, 0);
    this.visible = true;
  }
}

/** Scrolls the list sideways by the least amount that shows the whole tab. */
export function scrollIntoList(list: HTMLElement, el: HTMLElement): void {
  const left = el.offsetLeft;
  const right = left + el.offsetWidth;
  if (left < list.scrollLeft) list.scrollLeft = left;
  else if (right > list.scrollLeft + list.clientWidth) list.scrollLeft = right - list.clientWidth;
}
