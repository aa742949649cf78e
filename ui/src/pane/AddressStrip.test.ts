import { beforeEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import { pane, snapshotOf, tab } from '../lib/fixtures';
import { SnapshotStore } from '../lib/snapshot.svelte';
import type { PageDialog, Snapshot, TabEntry } from '../lib/types';
import AddressStrip from './AddressStrip.svelte';

let bridge: MockBridge;

function renderStrip(snap: Snapshot, slot = 0) {
  const store = new SnapshotStore();
  store.set(snap);
  render(AddressStrip, { store, slot });
  return store;
}

/** One web tab in slot 0, optionally beside "main" in a second pane. */
function webIn(over: Partial<TabEntry> = {}, opts: { split?: boolean; focused?: boolean } = {}) {
  const { split = false, focused = true } = opts;
  const web = tab('web-3', { url: 'https://example.com/', focused, ...over });
  const panes = split ? [pane(0, 'web-3', focused), pane(1, 'main', !focused)] : [pane(0, 'web-3', focused)];
  return snapshotOf([tab('main', { focused: !focused }), web], panes);
}

const box = () => screen.getByRole('textbox', { name: '网址' }) as HTMLInputElement;

beforeEach(() => {
  bridge = installMockBridge();
});

describe('address strip', () => {
  it.each([
    ['a pane showing "main"', snapshotOf([tab('main', { focused: true })], [pane(0, 'main', true)]), 0],
    ['a slot without a pane', webIn(), 3],
  ])('is empty for %s', (_what, snap, slot) => {
    renderStrip(snap, slot);
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('Enter navigates to the normalized address', async () => {
    renderStrip(webIn());
    await fireEvent.focus(box());
    await fireEvent.input(box(), { target: { value: '  Shop.Example.com:8443/orders ' } });
    await fireEvent.keyDown(box(), { key: 'Enter' });
    expect(bridge.callsOf('tabs_navigate')).toEqual([{ id: 'web-3', url: 'https://shop.example.com:8443/orders' }]);
    // Editing has ended: the box shows the tab's address until the host reports the new one.
    expect(box().value).toBe('https://example.com/');
    expect(document.activeElement).not.toBe(box());
  });

  it('Enter on blank text does nothing', async () => {
    renderStrip(webIn());
    await fireEvent.input(box(), { target: { value: '   ' } });
    await fireEvent.keyDown(box(), { key: 'Enter' });
    expect(bridge.callsOf('tabs_navigate')).toEqual([]);
  });

  it('shows a refused address until the tab moves on, then the notice', async () => {
    bridge.on('tabs_navigate', () => {
      throw '只能打开网页链接';
    });
    const store = renderStrip(webIn({ notice: '工作台不打开领英' }));
    expect(screen.getByRole('alert').textContent).toBe('工作台不打开领英');

    await fireEvent.input(box(), { target: { value: 'hello world' } });
    await fireEvent.keyDown(box(), { key: 'Enter' });
    await settle();
    expect(bridge.callsOf('tabs_navigate')[0].url).toBe('https://www.bing.com/search?q=hello%20world');
    expect(screen.getByRole('alert').textContent).toBe('只能打开网页链接');

    // A new snapshot with the same address keeps the error.
    store.set(webIn({ notice: null, loading: true }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('只能打开网页链接');

    store.set(webIn({ url: 'https://example.com/next' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['no text', new Error('internal')],
    ['a rejection without the host’s code', { text: 'net::ERR_ABORTED' }],
  ])('a failure with %s shows our text, and the typed address stays to be corrected', async (_what, thrown) => {
    bridge.on('tabs_navigate', () => {
      throw thrown;
    });
    const store = renderStrip(webIn());
    box().focus();
    await fireEvent.input(box(), { target: { value: 'example.org' } });
    await fireEvent.keyDown(box(), { key: 'Enter' });
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('打不开这个网址');
    expect(box().value).toBe('example.org');
    store.set(webIn({ loading: true }));
    await settle();
    expect(box().value).toBe('example.org');
    // The page moving on shows where it went.
    store.set(webIn({ url: 'https://example.com/next' }));
    await settle();
    expect(box().value).toBe('https://example.com/next');
  });

  it('a refused address on the start page keeps what the user typed', async () => {
    bridge.on('tabs_navigate', () => {
      throw '不能打开本机地址';
    });
    renderStrip(webIn({ url: null }));
    await fireEvent.input(box(), { target: { value: '127.0.0.1:8080/admin' } });
    await fireEvent.keyDown(box(), { key: 'Enter' });
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('不能打开本机地址');
    expect(box().value).toBe('127.0.0.1:8080/admin');
  });

  it('keeps the typed text across snapshots while editing; Escape puts the address back', async () => {
    const store = renderStrip(webIn());
    await fireEvent.focus(box());
    await fireEvent.input(box(), { target: { value: 'half typ' } });
    store.set(webIn({ url: 'https://example.com/moved' }));
    await settle();
    expect(box().value).toBe('half typ');
    await fireEvent.keyDown(box(), { key: 'Escape' });
    expect(box().value).toBe('https://example.com/moved');
    await fireEvent.blur(box());
    store.set(webIn({ url: 'https://example.com/again' }));
    await settle();
    expect(box().value).toBe('https://example.com/again');
  });

  it('back and forward are greyed out without history, and say nothing when clicked', async () => {
    const store = renderStrip(webIn({ canGoBack: false, canGoForward: false }));
    const back = () => screen.getByRole('button', { name: '后退' }) as HTMLButtonElement;
    const forward = () => screen.getByRole('button', { name: '前进' }) as HTMLButtonElement;
    expect([back().disabled, forward().disabled]).toEqual([true, true]);
    await fireEvent.click(back());
    expect(bridge.callsOf('tabs_history')).toEqual([]);
    store.set(webIn({ canGoBack: true, canGoForward: false }));
    await settle();
    expect([back().disabled, forward().disabled]).toEqual([false, true]);
  });

  it('history buttons follow the loading state', async () => {
    const store = renderStrip(webIn({ loading: true, canGoBack: true, canGoForward: true }));
    expect(screen.getByRole('progressbar', { name: '正在加载' })).toBeTruthy();
    for (const [name, action] of [
      ['后退', 'back'],
      ['前进', 'forward'],
      ['停止加载', 'stop'],
    ]) {
      await fireEvent.click(screen.getByRole('button', { name }));
      expect(bridge.callsOf('tabs_history').at(-1)).toEqual({ id: 'web-3', action });
    }
    store.set(webIn({ loading: false }));
    await settle();
    expect(screen.queryByRole('progressbar')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    expect(bridge.callsOf('tabs_history').at(-1)).toEqual({ id: 'web-3', action: 'reload' });
  });

  it('a page whose process ended shows its notice in place of the page, with a reload', async () => {
    const store = renderStrip(webIn({ trouble: 'crashed', url: 'https://shop.example/item/7' }));
    expect(screen.getByRole('heading', { name: '网页已停止运行' })).toBeTruthy();
    expect(screen.getByText('https://shop.example/item/7')).toBeTruthy();
    expect(screen.queryByRole('textbox')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: '重新加载' }));
    expect(bridge.callsOf('tabs_history')).toEqual([{ id: 'web-3', action: 'reload' }]);

    store.set(webIn({ loading: true }));
    await settle();
    expect(screen.queryByRole('heading')).toBeNull();
    expect(box().value).toBe('https://example.com/');
  });

  it('a stuck page says so and offers reload even while it was loading', async () => {
    renderStrip(webIn({ trouble: 'stuck', loading: true }));
    expect(screen.getByRole('alert').textContent).toBe('网页没有响应：可以刷新或关闭这个标签');
    expect(screen.queryByRole('button', { name: '停止加载' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    expect(bridge.callsOf('tabs_history')).toEqual([{ id: 'web-3', action: 'reload' }]);
  });

  it('pointer down focuses an unfocused pane only', async () => {
    const store = renderStrip(webIn({}, { split: true, focused: false }));
    expect(screen.getByText('1')).toBeTruthy(); // slot badge with two panes
    await fireEvent.pointerDown(box());
    expect(bridge.callsOf('tabs_focus_pane')).toEqual([{ pane: 1 }]);

    store.set(webIn({}, { split: true, focused: true }));
    await settle();
    await fireEvent.pointerDown(box());
    expect(bridge.callsOf('tabs_focus_pane')).toHaveLength(1);
  });

  it('a new tab in another pane gets the start page without taking the focus', () => {
    renderStrip(webIn({ url: null }, { split: true, focused: false }));
    expect(screen.getByRole('heading', { name: '新标签页' })).toBeTruthy();
    expect(document.activeElement).not.toBe(box());
  });

  it('a new tab gets the start page with the box focused in the focused pane', async () => {
    renderStrip(webIn({ url: null }));
    expect(screen.getByRole('heading', { name: '新标签页' })).toBeTruthy();
    expect(document.activeElement).toBe(box());
    expect(box().placeholder).toBe('输入网址，或输入关键词用必应搜索');
    expect(screen.getByText('只在这个标签里浏览，工作台不会读取或保存页面内容。工作台不打开领英。')).toBeTruthy();
  });
});

describe('page dialog card', () => {
  const dialog = (over: Partial<PageDialog>): PageDialog => ({
    id: 7,
    kind: 'alert',
    origin: 'a.test',
    message: '',
    defaultText: '',
    silence: false,
    retry: false,
    ...over,
  });
  const answers = () => bridge.callsOf('tabs_dialog_answer');

  it('a prompt shows the site and its text, starts with the default selected, and Enter sends the text', async () => {
    renderStrip(webIn({ dialog: dialog({ kind: 'prompt', message: '你的名字？', defaultText: '小王' }) }));
    expect(screen.getByRole('alertdialog', { name: 'a.test 显示：' }).textContent).toContain('你的名字？');
    const input = screen.getByRole('textbox', { name: '输入' }) as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 2]);
    await fireEvent.input(input, { target: { value: '老李' } });
    await fireEvent.keyDown(input, { key: 'Enter' });
    expect(answers()).toEqual([{ id: 'web-3', dialog: 7, ok: true, text: '老李' }]);
  });

  it.each([
    ['alert: Esc is its only answer, OK', dialog({ message: 'hi' }), 'Escape', ['确定'], true],
    ['confirm: Esc cancels', dialog({ kind: 'confirm', message: '删除？' }), 'Escape', ['取消', '确定'], false],
    ['leave: Enter leaves', dialog({ kind: 'leave' }), 'Enter', ['留下', '离开'], true],
  ])('%s', async (_what, d, key, buttons, ok) => {
    renderStrip(webIn({ dialog: d }));
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(expect.arrayContaining(buttons));
    await fireEvent.keyDown(screen.getByRole('alertdialog'), { key });
    expect(answers()).toMatchObject([{ id: 'web-3', dialog: 7, ok }]);
    // One answer per dialog, however often the keys come.
    await fireEvent.keyDown(screen.getByRole('alertdialog'), { key });
    expect(answers()).toHaveLength(1);
  });

  it('"留下" keeps the page, and a site asking in a loop can be silenced', async () => {
    renderStrip(webIn({ dialog: dialog({ kind: 'confirm', message: 'again?', silence: true }) }));
    await fireEvent.click(screen.getByRole('checkbox', { name: '不再显示这个网站的对话框' }));
    await fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(answers()).toEqual([{ id: 'web-3', dialog: 7, ok: false, silence: true }]);
  });

  it('a refused sign-in says so, keeps the name and sends name, password and the wish to remember', async () => {
    renderStrip(webIn({ dialog: dialog({ kind: 'signin', message: 'Shop', defaultText: 'ann', retry: true }) }));
    expect(screen.getByRole('alertdialog', { name: 'a.test 要求登录' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toContain('用户名或密码不对');
    const password = document.querySelector('input[type="password"]') as HTMLInputElement;
    expect(document.activeElement).toBe(password);
    await fireEvent.input(password, { target: { value: 's3cret' } });
    await fireEvent.click(screen.getByRole('checkbox', { name: '记住密码' }));
    await fireEvent.click(screen.getByRole('button', { name: '登录' }));
    expect(answers()).toEqual([
      { id: 'web-3', dialog: 7, ok: true, user: 'ann', password: 's3cret', remember: true },
    ]);
  });

  it('shows for a tab without a strip of its own ("后台")', async () => {
    renderStrip(
      snapshotOf([tab('main', { focused: true, dialog: dialog({ kind: 'confirm', message: '确认提交？' }) })], [
        pane(0, 'main', true),
      ]),
    );
    await fireEvent.click(screen.getByRole('button', { name: '确定' }));
    expect(answers()).toEqual([{ id: 'main', dialog: 7, ok: true }]);
  });
});
