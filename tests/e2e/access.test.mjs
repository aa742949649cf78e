// Who may call the workbench, with real pages: the connected site's back office in the main
// view gets the page bridge and nothing else, a page of any other origin gets nothing, and
// bridge_call forwards only the local operations with the four methods.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rawInvoke } from './lib/channel.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { Page } from './lib/page.mjs';
import { waitFor } from './lib/wait.mjs';

const refusal = (command) => `这个页面不能使用工作台功能“${command}”`;

/** How each call settles in `page`: [command, 'ok' or the error text]. */
async function outcomes(page, calls) {
  const results = [];
  for (const [command, args] of calls) {
    const r = await page.settle(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
    results.push([command, r.ok ? 'ok' : r.error]);
  }
  return results;
}

describe('access of the pages in the workbench', { timeout: 240_000 }, () => {
  const site = useDemoSite();
  const run = useConnectedWorkbench(site, 'access');
  let main;

  test('the site’s page in the main view has the bridge but none of the workbench’s own commands', async () => {
    const { wb } = run;
    main = wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    const before = await wb.snapshot();
    // A fresh, valid code: were connect_site let through, it would connect a second device.
    const { code } = await site.current.newCode();
    const own = [
      ['tabs_close', { id: 'main' }],
      ['tabs_new', {}],
      ['connect_site', { site: site.current.origin, code }],
      ['enter_site', { next: '/admin/workbench' }],
      ['take_deep_links', {}],
      ['app_info', {}],
    ];
    assert.deepEqual(await outcomes(main, own), own.map(([command]) => [command, refusal(command)]));
    assert.deepEqual(await outcomes(main, [['bridge_info', {}], ['bridge_call', { method: 'GET', path: '/tasks' }]]), [
      ['bridge_info', 'ok'],
      ['bridge_call', 'ok'],
    ]);
    // The site's pages read a failure as its text (above); `request` gives the same failure
    // with the code a page decides by.
    const coded = (command, args) =>
      main.evaluate(
        `window.quillbeam.request(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(() => 'ok', (f) => f)`,
      );
    assert.deepEqual(await coded('tabs_close', { id: 'main' }), { code: 'refused', text: refusal('tabs_close') });
    assert.deepEqual(await coded('bridge_notify', { body: '一条' }), { code: 'bad-arguments', text: '缺少参数“title”' });
    assert.equal((await site.current.state()).devices.length, 1, 'no second device was connected');
    assert.deepEqual((await wb.snapshot()).tabs, before.tabs);
    assert.equal(await main.evaluate('location.href'), site.current.url('/admin'));
  });

  test('bridge_call forwards only the local operations, with the four methods in capitals', async () => {
    const cases = [
      // method, path, outcome
      ['GET', '/tasks?state=done', 'ok'],
      ['GET', '/settings', 'ok'],
      ['GET', '/events?since=0', 'ok'],
      ['POST', '/prospector/report', '不允许的本机操作'],
      ['GET', '/admin', '不允许的本机操作'],
      ['GET', '/site/enter', '不允许的本机操作'],
      ['POST', '/config', '不允许的本机操作'],
      ['GET', '/taskslist', '不允许的本机操作'],
      ['GET', 'tasks', '不允许的本机操作'],
      ['get', '/tasks', '不允许的请求方式'],
      ['Post', '/tasks', '不允许的请求方式'],
      ['PATCH', '/tasks', '不允许的请求方式'],
      ['get', '/admin', '不允许的本机操作'], // the path is checked first
      // Paths that leave the allowed prefix once resolved: the device's key and entry.
      ['POST', '/tasks/../site/disconnect', '不允许的本机操作'],
      ['POST', '/tasks/../site/enter', '不允许的本机操作'],
      ['POST', '/tasks/%2e%2e/config', '不允许的本机操作'],
      ['POST', '/tasks/%5c..%5cprospector/report', '不允许的本机操作'],
    ];
    const results = [];
    for (const [method, path] of cases) {
      const r = await main.settle(`window.quillbeam.invoke('bridge_call', ${JSON.stringify({ method, path })})`);
      results.push([method, path, r.ok ? 'ok' : r.error]);
    }
    assert.deepEqual(results, cases);
  });

  test('a page of another origin in a web tab can call nothing and hear nothing', async () => {
    const { wb } = run;
    const other = `http://other.test:${site.current.port}/outside`;
    const { tabId } = await main.evaluate(`window.quillbeam.invoke('bridge_tab_open', { url: ${JSON.stringify(other)}, focus: true })`);
    assert.match(tabId, /^web-/);
    const page = await wb.page(other);
    await page.waitFor(`document.readyState === 'complete' && typeof window.quillbeam === 'object'`);
    const calls = [
      ['bridge_info', {}],
      ['bridge_call', { method: 'GET', path: '/tasks' }],
      ['app_info', {}],
      ['tabs_state', {}],
      ['tabs_close', { id: tabId }],
    ];
    assert.deepEqual(await outcomes(page, calls), calls.map(([command]) => [command, refusal(command)]));
    assert.deepEqual(await page.settle(`window.quillbeam.listen('workbench-event', () => {})`), {
      ok: false,
      error: '这个页面不能接收工作台的通知',
    });
    assert.ok((await wb.snapshot()).tabs.some((t) => t.id === tabId), 'the tab is still open');
  });

  test('a frame of another origin inside the site’s page gets no way to the workbench', async () => {
    // Handing the channel to frames would give any embedded page the site's grant, since
    // the host checks the view's address, not the frame's. With each site in renderers of its
    // own, the frame runs in another process: a DevTools target of its own.
    const other = `http://other.test:${site.current.port}/outside`;
    await main.evaluate(`new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(other)};
      frame.onload = () => resolve(true);
      document.body.appendChild(frame);
    })`);
    const target = await waitFor(
      async () => (await (await fetch(`http://127.0.0.1:${run.wb.port}/json/list`)).json()).find((t) => t.type === 'iframe' && t.url === other),
      { what: 'the frame in a renderer of its own' },
    );
    const frame = await Page.attach(run.wb.port, target);
    try {
      assert.deepEqual(await frame.evaluate(`[typeof window.quillbeam, typeof qt === 'undefined' ? 'no channel' : typeof qt.webChannelTransport]`), [
        'undefined',
        'no channel',
      ]);
    } finally {
      await frame.close();
    }
  });

  test('a page of another origin in the main view is refused by the host itself', async () => {
    // The main view sends other web sites to tabs; a data: page is what can be shown there
    // that is not the site. It gets no window.quillbeam, but the engine's channel transport
    // is there: the host must refuse what comes through it.
    await main.navigate('data:text/html,<title>elsewhere</title><p>elsewhere</p>');
    await main.waitFor(`document.title === 'elsewhere' && typeof qt === 'object' && !!qt.webChannelTransport`);
    const calls = [
      ['bridge_info', {}],
      ['bridge_call', { method: 'GET', path: '/tasks' }],
      ['bridge_disconnect', {}],
      ['app_info', {}],
    ];
    const results = [];
    for (const [command, args] of calls) {
      const { ok, payload } = await main.evaluate(rawInvoke(command, args));
      results.push([command, ok ? 'ok' : payload]);
    }
    assert.deepEqual(results, calls.map(([command]) => [command, refusal(command)]));
    assert.equal((await site.current.state()).devices[0].revoked, false, 'still connected');
  });
});
