// A first start on an empty profile: the workspace the host describes and what the fixed
// pages draw from it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { START_PAGES } from './lib/program.mjs';
import { useWorkbench } from './lib/suite.mjs';

describe('fresh start', { timeout: 120_000 }, () => {
  const run = useWorkbench({ name: 'fresh' });

  test('the snapshot is the default workspace, members in order', async () => {
    const snap = await run.wb.snapshot();
    assert.deepEqual(snap, {
      barHeight: 36,
      addrHeight: 34,
      window: [1280, 820],
      focus: 1,
      drag: null,
      dock: { open: false, width: 380, rect: null },
      panes: [{ slot: 0, pane: 1, tab: 'main', rect: [0, 36, 1280, 784], focused: true }],
      dividers: [],
      tabs: [
        {
          id: 'main',
          kind: 'main',
          title: '后台',
          url: null,
          loading: false,
          attention: false,
          closable: false,
          pane: null,
          focused: true,
          notice: null,
          trouble: null,
          canGoBack: false,
          canGoForward: false,
          prompt: null,
          popup: null,
          certificate: null,
          permissions: [],
          zoom: 1,
          find: null,
          dialog: null,
        },
      ],
    });
    // The pages rely on the order of members; deepEqual does not look at it.
    assert.deepEqual(Object.keys(snap), ['barHeight', 'addrHeight', 'window', 'focus', 'drag', 'dock', 'panes', 'dividers', 'tabs']);
    assert.deepEqual(Object.keys(snap.tabs[0]), [
      'id', 'kind', 'title', 'url', 'loading', 'attention', 'closable', 'pane', 'focused', 'notice', 'trouble',
      'canGoBack', 'canGoForward', 'prompt', 'popup', 'certificate', 'permissions', 'zoom', 'find', 'dialog',
    ]);
  });

  test('the tab bar shows "后台" as the only, focused tab, without a close button', async () => {
    const bar = await run.wb.tabbar();
    const drawn = await bar.waitFor(`(() => {
      const tabs = [...document.querySelectorAll('nav.tabbar[aria-label="工作台页面"] [role=tab]')];
      if (tabs.length !== 1 || !tabs[0].textContent.includes('后台')) return null;
      return {
        titles: tabs.map((t) => t.querySelector('.title').textContent),
        selected: tabs[0].getAttribute('aria-selected'),
        closeButtons: document.querySelectorAll('.tab-close').length,
        newTab: document.querySelector('button[aria-label="新建标签页"]')?.title,
        assistant: document.querySelector('button.assistant')?.getAttribute('aria-label'),
      };
    })()`);
    assert.deepEqual(drawn, {
      titles: ['后台'],
      selected: 'true',
      closeButtons: 0,
      newTab: '新建标签页（输入网址或搜索）\nCtrl+T',
      assistant: '打开助手',
    });
  });

  test('each view has the size of its place in the window', async () => {
    const size = (label) => run.wb.view(label).evaluate('[innerWidth, innerHeight]');
    // The main view fills the one pane under the bar; the bar spans the window.
    assert.deepEqual(await size('main'), [1280, 784]);
    assert.deepEqual(await size('tabbar'), [1280, 36]);
  });

  test('every page made at the start runs its route with the theme from the settings', async () => {
    for (const label of START_PAGES) {
      const page = run.wb.view(label);
      const state = await page.waitFor(
        `document.readyState === 'complete' && document.documentElement.dataset.theme && ({
          theme: document.documentElement.dataset.theme,
          chrome: document.documentElement.classList.contains('tabbar-page'),
          bridge: typeof window.quillbeam?.invoke,
        })`,
      );
      assert.deepEqual(state, { theme: 'system', chrome: label !== 'main', bridge: 'function' }, label);
    }
  });
});
