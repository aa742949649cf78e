// The tab bar full of tabs, on the real engine: what a user can read of each tab.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorkbench } from './lib/suite.mjs';
import { xdotool } from './lib/x11.mjs';

/**
 * A real key press (the X keyboard, through the host's key hook as a person's) with the tab bar
 * holding the keyboard: a click on the focused tab (which changes nothing) gives it the focus.
 */
async function chord(bar, key, { shift = false } = {}) {
  // A closed or new tab slides its neighbours along: measured mid-way, the click could land on
  // another tab's close button.
  await bar.waitFor('document.getAnimations().length === 0', { what: 'the tabs at rest' });
  const [x, y] = await bar.evaluate(`(() => {
    const r = document.querySelector('[role=tab][aria-selected=true]').getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  })()`);
  await xdotool('mousemove', x, y);
  await xdotool('click', 1);
  await bar.waitFor('document.hasFocus()', { what: 'the tab bar has the keyboard' });
  await xdotool('key', `ctrl+${shift ? 'shift+' : ''}${key}`);
}

/** Each tab as drawn: its width, its title's box and style, and its pane badge's box. */
const MEASURE = `[...document.querySelectorAll('.tab')].map((tab) => {
  const title = tab.querySelector('.title');
  const style = getComputedStyle(title);
  const t = title.getBoundingClientRect();
  const badge = tab.querySelector('.pane-badge')?.getBoundingClientRect();
  return {
    id: tab.dataset.tabId,
    width: tab.getBoundingClientRect().width,
    title: { left: t.left, right: t.right, width: t.width, height: t.height },
    fontSize: parseFloat(style.fontSize),
    ellipsis: style.textOverflow === 'ellipsis' && style.whiteSpace === 'nowrap',
    badge: badge ? { left: badge.left, right: badge.right } : null,
  };
})`;

describe('a full tab bar', { timeout: 120_000 }, () => {
  const run = useWorkbench({ name: 'tabbar' });

  test('with twelve tabs at 1280 px every title keeps two glyphs and an ellipsis; the pane badge takes none of it', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    for (let i = 0; i < 11; i++) await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    const full = await wb.waitForSnapshot((s) => s.tabs.length === 12, { what: 'twelve tabs' });
    // The last tab in a pane of its own: it and "main" carry pane badges.
    const last = full.tabs[11].id;
    await bar.evaluate(`window.quillbeam.invoke('tabs_drag_start', { id: '${last}', kind: 'tab' })`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_drop', { pane: ${full.panes[0].pane}, zone: 'right' })`);
    await wb.waitForSnapshot((s) => s.panes.length === 2 && s.drag === null, { what: 'two panes' });

    // Measured with the badged tab focused (its close button stays), then with another focused.
    for (const focus of [last, full.tabs[5].id]) {
      await bar.evaluate(`window.quillbeam.invoke('tabs_select', { id: '${focus}' })`);
      await wb.waitForSnapshot((s) => s.tabs.find((t) => t.id === focus)?.focused, { what: `${focus} focused` });
      const tabs = await bar.waitFor(
        `(() => { const t = ${MEASURE}; return t.length === 12 && t.filter((x) => x.badge).length === 2 && t; })()`,
        { what: 'twelve tabs drawn, two with badges' },
      );
      await wb.screenshot(`tabbar-12-tabs-1280-${focus === last ? 'badged-focused' : 'other-focused'}`);
      for (const tab of tabs) {
        const what = `${tab.id} (${JSON.stringify(tab)})`;
        if (tab.id !== 'main') assert.ok(tab.width >= 92 - 0.5 && tab.width <= 200 + 0.5, what);
        assert.ok(tab.ellipsis, `one line with an ellipsis: ${what}`);
        assert.ok(tab.title.height < tab.fontSize * 2, `one line: ${what}`);
        assert.ok(tab.title.width >= 2 * tab.fontSize, `at least two glyphs of room: ${what}`);
        if (tab.badge)
          assert.ok(tab.badge.right <= tab.title.left + 0.5 || tab.badge.left >= tab.title.right - 0.5, `badge apart: ${what}`);
      }
    }
  });

  test('Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+W, Ctrl+T and Ctrl+L pressed while the tab bar has the keyboard', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const before = await wb.snapshot();
    const order = before.tabs.map((t) => t.id);
    const focusedOf = (s) => s.tabs.find((t) => t.focused).id;
    const at = order.indexOf(focusedOf(before));

    await chord(bar, 'Tab');
    const next = order[(at + 1) % order.length];
    await wb.waitForSnapshot((s) => focusedOf(s) === next, { what: `${next} focused by Ctrl+Tab` });
    await chord(bar, 'Tab', { shift: true });
    await wb.waitForSnapshot((s) => focusedOf(s) === order[at], { what: 'back by Ctrl+Shift+Tab' });

    await chord(bar, 'w');
    await wb.waitForSnapshot((s) => s.tabs.length === order.length - 1 && !s.tabs.some((t) => t.id === order[at]), {
      what: `${order[at]} closed by Ctrl+W`,
    });
    await chord(bar, 't');
    const opened = await wb.waitForSnapshot((s) => s.tabs.length === order.length, { what: 'a new tab by Ctrl+T' });
    const slot = opened.panes.find((p) => p.focused).slot;

    // Ctrl+L in the tab bar: the keyboard goes to the focused pane's address box.
    const strip = await wb.pane(slot);
    await strip.evaluate(`document.activeElement?.blur(), true`);
    await chord(bar, 'l');
    await strip.waitFor(`document.activeElement?.getAttribute('aria-label') === '网址'`, { what: 'the address box focused' });
  });
});

