// A held mouse button, as the DevTools Input domain delivers it to one page: press, moves
// and release all go to the page where the button went down, which is what happens on a
// real screen too (the page captures the pointer and keeps getting its events wherever it
// goes). Positions are in that page's own coordinates.
import { waitFor } from './wait.mjs';
import { parkPointer } from './x11.mjs';

export class Pointer {
  /** @param {import('./page.mjs').Page} page the page the press lands in */
  constructor(page) {
    this.page = page;
    this.x = 0;
    this.y = 0;
    this.held = false;
  }

  #send(type, x, y, extra = {}) {
    this.x = x;
    this.y = y;
    return this.page.client.Input.dispatchMouseEvent({
      type,
      x,
      y,
      button: this.held || type !== 'mouseMoved' ? 'left' : 'none',
      buttons: this.held ? 1 : 0,
      ...extra,
    });
  }

  async press(x, y) {
    // The X pointer, left over the window by an earlier test, would cross between views while
    // this one is held, and the page it leaves would see the mouse go with no button down.
    await parkPointer();
    await this.#send('mouseMoved', x, y);
    this.held = true;
    await this.#send('mousePressed', x, y, { clickCount: 1 });
  }

  /** Moves in `steps` even steps from where the pointer is to (x, y). */
  async move(x, y, { steps = 1 } = {}) {
    const [x0, y0] = [this.x, this.y];
    for (let i = 1; i <= steps; i++) await this.#send('mouseMoved', x0 + ((x - x0) * i) / steps, y0 + ((y - y0) * i) / steps);
  }

  async release(x = this.x, y = this.y) {
    await this.#send('mouseMoved', x, y);
    this.held = false;
    await this.#send('mouseReleased', x, y, { buttons: 0, clickCount: 1 });
  }
}

/** The centre of a tab's main button in the tab bar, in window coordinates. */
export function tabPoint(bar, id) {
  return bar.pointOf(`[data-tab-id="${id}"] [role=tab]`);
}

/**
 * Starts dragging tab `id` out of the bar: press on it and pull it down out of the bar, then
 * wait until the host's snapshot carries the drag and the overlay draws it. Returns the
 * pointer, still held.
 */
export async function startTabDrag(wb, id) {
  const bar = await wb.tabbar();
  const { x, y } = await tabPoint(bar, id);
  const pointer = new Pointer(bar);
  await pointer.press(x, y);
  // Past the 6 px threshold, still over the bar: the drag starts without a target yet.
  await pointer.move(x + 4, y + 8, { steps: 2 });
  await wb.waitForSnapshot((s) => s.drag?.kind === 'tab' && s.drag.id === id, { what: `a drag of ${id}` });
  await wb.view('overlay').waitFor(`!!document.querySelector('.overlay .tip')`, { what: 'the overlay drawn' });
  return pointer;
}

/**
 * Where the overlay would drop at window (x, y), as it draws it: {zone, pane} of the dashed
 * target box, or null when it shows none.
 */
export function overlayTarget(wb) {
  return wb.view('overlay').evaluate(`(() => {
    const t = document.querySelector('.overlay .target');
    return t ? { zone: t.dataset.zone, pane: Number(t.dataset.pane), label: t.textContent.trim() } : null;
  })()`);
}

/**
 * Moves a held tab-bar pointer to window (x, y) and waits until the overlay shows a target of
 * zone `want` (null: no target); returns that target.
 */
export async function hoverTo(wb, pointer, x, y, want) {
  await pointer.move(x, y, { steps: 4 });
  const seen = await waitFor(
    async () => {
      const target = await overlayTarget(wb);
      return (target?.zone ?? null) === want && { target };
    },
    { what: `the overlay showing ${want ?? 'no'} target at ${x},${y}` },
  );
  return seen.target;
}

/** A point inside a pane's rect: fx, fy are shares of its width and height. */
export function inPane(rect, fx, fy) {
  return { x: rect[0] + rect[2] * fx, y: rect[1] + rect[3] * fy };
}
