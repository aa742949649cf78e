import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import { pane, snapshotOf, tab } from '../lib/fixtures';
import { SnapshotStore } from '../lib/snapshot.svelte';
import type { Snapshot } from '../lib/types';
import TabBar from './TabBar.svelte';

let bridge: MockBridge;

function renderBar(snap: Snapshot) {
  const store = new SnapshotStore();
  store.set(snap);
  render(TabBar, { store });
  return store;
}

const workspace = () =>
  snapshotOf([
    tab('main', { focused: true }),
    tab('collector', { title: '采集' }),
    tab('web-3', { title: '例子', url: 'https://example.com/a' }),
  ]);

function tabEl(id: string): HTMLElement {
  return document.querySelector<HTMLElement>(`[data-tab-id="${id}"]`)!;
}

beforeEach(() => {
  bridge = installMockBridge();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('closing a tab', () => {
  it('middle click on the main tab does nothing', async () => {
    vi.useFakeTimers();
    renderBar(workspace());
    await fireEvent.mouseDown(tabEl('main'), { button: 1 });
    vi.advanceTimersByTime(1000);
    expect(bridge.callsOf('tabs_close')).toEqual([]);
    expect(tabEl('main').classList.contains('closing')).toBe(false);
  });

  it('middle click on "collector" fades it and asks the host 150 ms later', async () => {
    vi.useFakeTimers();
    renderBar(workspace());
    await fireEvent.mouseDown(tabEl('collector'), { button: 1 });
    expect(tabEl('collector').classList.contains('closing')).toBe(true);
    vi.advanceTimersByTime(149);
    expect(bridge.callsOf('tabs_close')).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(bridge.callsOf('tabs_close')).toEqual([{ id: 'collector' }]);
    vi.useRealTimers();
    await settle();
    expect(tabEl('collector').classList.contains('closing')).toBe(false);
  });

  it('a second close while closing sends one request', async () => {
    vi.useFakeTimers();
    renderBar(workspace());
    await fireEvent.click(screen.getByRole('button', { name: '关闭“例子”' }));
    await fireEvent.mouseDown(tabEl('web-3'), { button: 1 });
    vi.advanceTimersByTime(150);
    expect(bridge.callsOf('tabs_close')).toEqual([{ id: 'web-3' }]);
  });

  it('closes at once when the system asks for reduced motion', async () => {
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q.includes('reduce') }));
    renderBar(workspace());
    await fireEvent.click(screen.getByRole('button', { name: '收起“采集”标签' }));
    expect(bridge.callsOf('tabs_close')).toEqual([{ id: 'collector' }]);
    vi.unstubAllGlobals();
  });
});

describe('tab bar', () => {
  it('right click asks for the native menu and suppresses the page menu', async () => {
    renderBar(workspace());
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    tabEl('web-3').querySelector('[role="tab"]')!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(bridge.callsOf('tabs_menu')).toEqual([{ id: 'web-3' }]);
  });

  it('a click selects; the close button does not', async () => {
    renderBar(workspace());
    await fireEvent.click(screen.getByRole('tab', { name: /例子/ }));
    expect(bridge.callsOf('tabs_select')).toEqual([{ id: 'web-3' }]);
    await fireEvent.click(screen.getByRole('button', { name: '收起“采集”标签' }));
    expect(bridge.callsOf('tabs_select')).toEqual([{ id: 'web-3' }]);
  });

  it('labels tabs by kind, pane, attention and address', () => {
    renderBar(
      snapshotOf(
        [
          tab('main', { pane: 1, focused: true }),
          tab('prospector', { title: '拓客', attention: true }),
          tab('web-3', { title: '例子', url: 'https://example.com/a', pane: 2 }),
        ],
        [pane(0, 'main', true), pane(1, 'web-3')],
      ),
    );
    expect(screen.getByRole('tab', { name: /后台/ }).title).toBe('后台');
    expect(screen.getByRole('tab', { name: /例子/ }).title).toBe(
      '例子\nhttps://example.com/a\n拖到下面某一栏的边上可以分栏；右键有更多操作',
    );
    expect(screen.getByLabelText('在第 2 栏显示').textContent).toBe('2');
    expect(screen.getByRole('status', { name: '需要你处理' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '关闭“例子”' }).title).toBe('关闭标签（Ctrl+W）');
    expect(screen.getByRole('button', { name: '收起“拓客”标签' }).title).toBe(
      '收起标签（网页不关，任务照跑；需要时会再出现）\nCtrl+W',
    );
    expect(screen.queryByRole('button', { name: /后台/ })).toBeNull();
    // Split: every tab shown in a pane is active, not only the focused one.
    expect(tabEl('web-3').classList.contains('active')).toBe(true);
    expect(tabEl('prospector').classList.contains('active')).toBe(false);
    expect(screen.getByRole('tab', { name: /后台/ }).getAttribute('aria-selected')).toBe('true');
  });

  it.each([
    ['crashed', '网页已停止运行'],
    ['stuck', '网页没有响应'],
  ] as const)('marks a tab whose page is %s', (trouble, text) => {
    const web = tab('web-3', { title: '例子', url: 'https://example.com/', trouble, focused: true });
    renderBar(snapshotOf([tab('main'), web]));
    expect(screen.getByRole('status', { name: text })).toBeTruthy();
    expect(screen.getByRole('tab', { name: /例子/ }).title).toBe(
      `例子\n${text}\nhttps://example.com/\n拖到下面某一栏的边上可以分栏；右键有更多操作`,
    );
  });

  it('shows the loading dots, the favicon, and the kind icon once the favicon fails', async () => {
    const store = renderBar(
      snapshotOf([
        tab('main', { loading: true, focused: true }),
        tab('web-3', { url: 'https://example.com/a/b?c' }),
        tab('web-4', { url: 'ftp://files.example.com/' }),
      ]),
    );
    expect(tabEl('main').querySelector('[role="status"]')?.getAttribute('aria-label')).toBe('加载中');
    const img = tabEl('web-3').querySelector('img')!;
    expect(img.getAttribute('src')).toBe('https://example.com/favicon.ico');
    expect(tabEl('web-4').querySelector('img')).toBeNull();

    await fireEvent.error(img);
    expect(tabEl('web-3').querySelector('img')).toBeNull();
    expect(tabEl('web-3').querySelector('svg[data-kind="web"]')).toBeTruthy();

    store.set(snapshotOf([tab('main', { focused: true }), tab('web-3', { url: 'https://other.example/' })]));
    await settle();
    expect(tabEl('web-3').querySelector('img')?.getAttribute('src')).toBe('https://other.example/favicon.ico');
  });

  it('buttons: new tab, and the assistant toggle labelled by the dock state', async () => {
    const store = renderBar(workspace());
    await fireEvent.click(screen.getByRole('button', { name: '新建标签页' }));
    expect(bridge.callsOf('tabs_new')).toEqual([{}]);

    const open = screen.getByRole('button', { name: '打开助手' });
    expect(open.title).toBe('打开助手（Ctrl+J）');
    expect(open.getAttribute('aria-pressed')).toBe('false');
    await fireEvent.click(open);
    expect(bridge.callsOf('bridge_agent_dock')).toEqual([{ open: null }]);

    store.set({ ...workspace(), dock: { open: true, width: 380, rect: [900, 36, 380, 784] } });
    await settle();
    const close = screen.getByRole('button', { name: '收起助手' });
    expect(close.title).toBe('收起助手（Ctrl+J）');
    expect(close.getAttribute('aria-pressed')).toBe('true');
  });

});

describe('the tab list from the keyboard', () => {
  const tabButton = (id: string) => tabEl(id).querySelector<HTMLElement>('[role=tab]')!;
  const stops = () =>
    Array.from(document.querySelectorAll<HTMLElement>('[tabindex="0"], button:not([tabindex])')).map(
      (el) => el.closest<HTMLElement>('[data-tab-id]')?.dataset.tabId ?? el.getAttribute('aria-label'),
    );

  it('is one Tab stop, the focused tab; the close buttons are none', () => {
    renderBar(
      snapshotOf([
        tab('main'),
        tab('collector', { title: '采集', focused: true }),
        tab('web-3', { title: '例子', url: 'https://example.com/a' }),
      ]),
    );
    expect(stops()).toEqual(['collector', '新建标签页', '下载', '打开助手']);
  });

  it('arrow keys, Home and End move between the tabs and carry the stop; Enter selects; Delete closes', async () => {
    vi.useFakeTimers();
    renderBar(workspace());
    tabButton('main').focus();
    for (const [key, expected] of [
      ['ArrowRight', 'collector'],
      ['ArrowRight', 'web-3'],
      ['ArrowRight', 'main'],
      ['ArrowLeft', 'web-3'],
      ['Home', 'main'],
      ['End', 'web-3'],
    ]) {
      await fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(tabButton(expected));
      expect(stops()[0]).toBe(expected);
    }
    expect(bridge.callsOf('tabs_select')).toEqual([]);
    await fireEvent.click(document.activeElement!); // Enter or Space on a button is its click
    expect(bridge.callsOf('tabs_select')).toEqual([{ id: 'web-3' }]);
    await fireEvent.keyDown(document.activeElement!, { key: 'Delete' });
    vi.advanceTimersByTime(150);
    expect(bridge.callsOf('tabs_close')).toEqual([{ id: 'web-3' }]);
    tabButton('main').focus();
    await fireEvent.keyDown(tabButton('main'), { key: 'Delete' });
    vi.advanceTimersByTime(150);
    expect(bridge.callsOf('tabs_close')).toEqual([{ id: 'web-3' }]); // "后台" cannot be closed
  });
});
