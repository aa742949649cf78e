import { beforeEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { installMockBridge, settle, type MockBridge } from '../lib/bridge-mock';
import type { AppInfo } from '../lib/types';
import { ConnectModel, parseDeepLink } from './connect.svelte';

const LINK = 'quillbeam://connect?site=https%3A%2F%2Fshop.example.com&code=abc123';
const ACCOUNT = { username: 'lin', roleLabel: '管理员' };

function info(over: Partial<AppInfo> = {}): AppInfo {
  return {
    version: '2.2.1',
    platform: 'windows',
    device_name: 'PC-1',
    site: 'https://shop.example.com',
    connected: false,
    ...over,
  };
}

/** A promise the test settles by hand, to hold a command "in flight". */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let bridge: MockBridge;

async function started(hash = '', appInfo = info(), links: string[] = []) {
  bridge.on('app_info', () => appInfo).on('take_deep_links', () => links);
  const model = new ConnectModel(hash);
  await model.start();
  await settle();
  flushSync();
  return model;
}

beforeEach(() => {
  bridge = installMockBridge();
});

describe('parseDeepLink', () => {
  it.each([
    [LINK, { site: 'https://shop.example.com', code: 'abc123' }],
    ['quillbeam:?site=a&code=b', { site: 'a', code: 'b' }],
    ['quillbeam://connect?site=a&code=', null],
    ['quillbeam://connect?site=a', null],
    ['https://x.example/?site=a&code=b', null],
    ['not a url', null],
    [42, null],
  ])('%j → %j', (link, expected) => {
    expect(parseDeepLink(link)).toEqual(expected);
  });
});

describe('start', () => {
  it('enters at once when connected', async () => {
    const model = await started('', info({ connected: true }));
    expect(bridge.callsOf('enter_site')).toEqual([{ next: '/admin' }]);
    expect(model.view.name).toBe('entering');
    expect(model.siteInput).toBe('https://shop.example.com');
  });

  it.each([
    ['#/connect', info({ connected: true }), 'connect'],
    ['#/offline', info({ connected: true }), 'offline'],
    ['', info({ connected: false, site: null }), 'connect'],
  ])('hash %j shows %s without entering', async (hash, appInfo, view) => {
    const model = await started(hash, appInfo);
    expect(model.view.name).toBe(view);
    expect(bridge.callsOf('enter_site')).toEqual([]);
    if (view === 'offline') expect(model.view).toEqual({ name: 'offline', error: '连不上网站。' });
  });

  it('confirms a pending deep link before anything else and previews the account', async () => {
    bridge.on('connect_preview', () => ({ account: ACCOUNT }));
    const model = await started('#/offline', info({ connected: true }), ['other', LINK]);
    expect(bridge.callsOf('connect_preview')).toEqual([{ site: 'https://shop.example.com', code: 'abc123' }]);
    expect(model.view).toMatchObject({ name: 'confirm', busy: false, pending: { account: ACCOUNT } });
    expect(bridge.callsOf('enter_site')).toEqual([]);
  });

  it('ignores a pending link that is not an accepted one', async () => {
    const model = await started('', info(), ['quillbeam://connect?site=a&code=']);
    expect(model.view.name).toBe('connect');
  });

  it('keeps working when app_info fails', async () => {
    bridge.on('app_info', () => {
      throw '本机后台进程没有启动，请重新打开工作台。';
    });
    bridge.on('take_deep_links', () => []);
    const model = new ConnectModel('');
    await model.start();
    expect(model.info).toBeNull();
    expect(model.view.name).toBe('connect');
  });
});

describe('deep-link events', () => {
  it('switch an entering page to confirm; the late enter failure does not override it', async () => {
    const entering = deferred<null>();
    bridge.on('enter_site', () => entering.promise);
    bridge.on('connect_preview', () => ({ account: ACCOUNT }));
    const model = await started('', info({ connected: true }));
    expect(model.view.name).toBe('entering');

    bridge.emit('deep-link', LINK);
    await settle();
    expect(model.view).toMatchObject({ name: 'confirm', busy: false });

    entering.reject('连不上网站。');
    await settle();
    expect(model.view.name).toBe('confirm');
  });

  it.each([
    ['handed over again with the pending links', [LINK]],
    ['no longer among the pending links', []],
  ])('a link arriving while the start takes the pending ones is confirmed once: %s', async (_, pending) => {
    const taking = deferred<string[]>();
    bridge.on('app_info', () => info({ connected: true }));
    bridge.on('take_deep_links', () => taking.promise);
    bridge.on('connect_preview', () => ({ account: ACCOUNT }));
    const model = new ConnectModel('');
    const starting = model.start();
    await settle();

    bridge.emit('deep-link', LINK);
    taking.resolve(pending);
    await starting;
    await settle();
    expect(bridge.callsOf('connect_preview')).toHaveLength(1);
    expect(bridge.callsOf('enter_site')).toEqual([]);
    expect(model.view).toMatchObject({ name: 'confirm', busy: false, pending: { account: ACCOUNT } });
  });

  it('ignore a link with an empty code', async () => {
    const model = await started();
    bridge.emit('deep-link', 'quillbeam://connect?site=a&code=');
    await settle();
    expect(model.view.name).toBe('connect');
    expect(bridge.callsOf('connect_preview')).toEqual([]);
  });

  it('stop after dispose', async () => {
    const model = await started();
    model.dispose();
    expect(bridge.listenerCount('deep-link')).toBe(0);
  });
});

describe('confirm', () => {
  it('a failed preview keeps the button disabled, shows the error and "不是我" goes back', async () => {
    bridge.on('connect_preview', () => {
      throw '连接码已失效，请在网站后台重新点“连接工作台”';
    });
    const model = await started();
    await model.handleDeepLink(LINK);
    expect(model.view).toMatchObject({
      name: 'confirm',
      busy: false,
      error: '连接码已失效，请在网站后台重新点“连接工作台”',
      pending: { site: 'https://shop.example.com', code: 'abc123' },
    });
    await model.confirm(); // no account previewed: the button does nothing
    expect(bridge.callsOf('connect_site')).toEqual([]);
    model.backToConnect();
    expect(model.view).toEqual({ name: 'connect' });
  });

  it('connects, marks the site connected and enters', async () => {
    bridge.on('connect_preview', () => ({ account: ACCOUNT }));
    const model = await started('', info({ site: null }));
    await model.handleDeepLink(LINK);
    await model.confirm();
    expect(bridge.callsOf('connect_site')).toEqual([{ site: 'https://shop.example.com', code: 'abc123' }]);
    expect(model.info).toMatchObject({ connected: true, site: 'https://shop.example.com' });
    expect(bridge.callsOf('enter_site')).toEqual([{ next: '/admin' }]);
  });

  it.each([
    ['a failure of the host', '设备名已被占用', '设备名已被占用'],
    ['a failure of the sidecar', { code: 'sidecar-down', text: '本机后台进程没有回复，请稍后再试。' }, '本机后台进程没有回复，请稍后再试。'],
    ['an error the host did not send, even in Chinese', new Error('网站没有返回钥匙'), '出错了，请重试。'],
    ["the engine's English", new TypeError("Failed to construct 'URL': Invalid URL"), '出错了，请重试。'],
    ['anything else', { code: 7 }, '出错了，请重试。'],
  ])('a failed connect with %s shows its text', async (_what, thrown, text) => {
    bridge.on('connect_preview', () => ({ account: ACCOUNT }));
    bridge.on('connect_site', () => {
      throw thrown;
    });
    const model = await started();
    await model.handleDeepLink(LINK);
    await model.confirm();
    expect(model.view).toMatchObject({ name: 'confirm', busy: false, error: text, pending: { account: ACCOUNT } });
    expect(bridge.callsOf('enter_site')).toEqual([]);
  });

  it('an enter failure after connecting shows offline, and retry enters again', async () => {
    let fail = true;
    bridge.on('connect_preview', () => ({ account: ACCOUNT }));
    bridge.on('enter_site', () => {
      if (fail) throw '网站没有响应';
      return null;
    });
    const model = await started();
    await model.handleDeepLink(LINK);
    await model.confirm();
    expect(model.view).toEqual({ name: 'offline', error: '网站没有响应' });
    fail = false;
    await model.retry();
    expect(model.view.name).toBe('entering');
    expect(bridge.callsOf('enter_site')).toHaveLength(2);
  });
});

describe('open in browser', () => {
  it.each([
    ['shop', 'https://shop/admin/workbench'],
    ['  http://Shop.Example.com:8080/admin/x?y=1 ', 'http://shop.example.com:8080/admin/workbench'],
    ['HTTPS://shop.example.com', 'https://shop.example.com/admin/workbench'],
  ])('%j opens %s', async (typed, url) => {
    const model = await started('', info({ site: null }));
    model.siteInput = typed;
    await model.openInBrowser();
    expect(bridge.callsOf('bridge_open_external')).toEqual([{ url }]);
  });

  it('does nothing for an empty field', async () => {
    const model = await started('', info({ site: null }));
    model.siteInput = '   ';
    await model.openInBrowser();
    expect(bridge.callsOf('bridge_open_external')).toEqual([]);
  });

  it('shows the failure in the connect view', async () => {
    bridge.on('bridge_open_external', () => {
      throw '没有可以打开网址的程序';
    });
    const model = await started();
    await model.openInBrowser();
    expect(model.view).toEqual({ name: 'connect', error: '没有可以打开网址的程序' });

    model.siteInput = 'bad host name';
    await model.openInBrowser();
    expect(model.view).toEqual({ name: 'connect', error: '网站地址不对，请检查后再试。' });
    expect(bridge.callsOf('bridge_open_external')).toHaveLength(1);
  });

  it('shows our text, never the engine\'s or the system\'s English one', async () => {
    const model = await started();
    bridge.on('bridge_open_external', () => {
      throw new TypeError('Failed to fetch');
    });
    await model.openInBrowser();
    expect(model.view).toEqual({ name: 'connect', error: '出错了，请重试。' });
    bridge.on('connect_preview', () => {
      throw { text: 'Cannot create an item in a locked collection' };
    });
    await model.handleDeepLink(LINK);
    expect(model.view).toMatchObject({ name: 'confirm', busy: false, error: '出错了，请重试。' });
  });
});
