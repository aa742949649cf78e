// The user's own proxy (a program on 127.0.0.1 set in http_proxy/https_proxy, as many users
// have): web tabs reach outside sites through it, asked for by name, and the connection
// check in front of the engine does not refuse it for being on this computer.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import net from 'node:net';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { listenOnLoopback } from './lib/server.mjs';

/**
 * A tiny HTTP CONNECT proxy on loopback: records each "host:port" it is asked for and
 * connects *.test names to loopback (it plays a proxy that knows where they live).
 */
async function startConnectProxy({ login } = {}) {
  const asked = [];
  const sockets = new Set();
  const server = createServer((req, res) => {
    res.writeHead(405);
    res.end();
  });
  server.on('connect', (req, client, head) => {
    // With a login: a 407 until the request carries it.
    if (login && req.headers['proxy-authorization'] !== `Basic ${Buffer.from(login).toString('base64')}`) {
      client.end('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="proxy"\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    asked.push(req.url);
    const [host, port] = [req.url.replace(/:\d+$/, ''), Number(req.url.match(/:(\d+)$/)?.[1])];
    if (!host.endsWith('.test')) {
      client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = net.connect(port, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => {});
    }
    upstream.on('error', () => client.destroy());
  });
  const port = await listenOnLoopback(server);
  return {
    port,
    asked,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(resolve);
    }),
  };
}

describe('the user’s proxy', { timeout: 120_000 }, () => {
  const web = useTestServer();
  let proxy;
  before(async () => {
    proxy = await startConnectProxy();
  });
  after(() => proxy?.close());
  const run = useWorkbench(() => ({
    name: 'user-proxy',
    env: {
      http_proxy: `http://127.0.0.1:${proxy.port}`,
      https_proxy: `http://127.0.0.1:${proxy.port}`,
    },
  }));

  test('a web tab’s page loads through the proxy, asked for by name', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const url = web.server.url('shop', '/page');
    const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: ${JSON.stringify(url)} })`);
    const page = await wb.page(url);
    await page.waitFor(`document.getElementById('where')?.textContent === 'shop.test/page'`);
    assert.ok(proxy.asked.includes(`shop.test:${web.server.port}`), `the proxy was asked: ${proxy.asked.join(', ')}`);
    assert.ok(proxy.asked.every((a) => !/^127\.|^\[/.test(a)), 'by name, never by an address');
  });
});

describe('a proxy that wants a sign-in', { timeout: 120_000 }, () => {
  const web = useTestServer();
  let proxy;
  before(async () => {
    proxy = await startConnectProxy({ login: 'ann:proxy-pass' });
  });
  after(() => proxy?.close());
  const run = useWorkbench(() => ({
    name: 'proxy-sign-in',
    env: {
      http_proxy: `http://127.0.0.1:${proxy.port}`,
      https_proxy: `http://127.0.0.1:${proxy.port}`,
    },
  }));

  test('the tab asks for the proxy’s name and password, a wrong one asks again, the right one loads the page', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const url = web.server.url('shop', '/page');
    const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: ${JSON.stringify(url)} })`);
    const dialogOf = (s) => s.tabs.find((t) => t.id === id)?.dialog;
    const asked = await wb.waitForSnapshot((s) => dialogOf(s)?.kind === 'signin', { what: 'the proxy’s sign-in' });
    assert.match(dialogOf(asked).origin, new RegExp(`代理服务器 127\\.0\\.0\\.1:${proxy.port}`));
    const pane = await wb.pane(0);
    // The pane draws the card again for the second ask: fill in the card that says it is one.
    const signIn = async (password, again = false) => {
      const card = again ? `document.querySelector('[role=alertdialog] .wrong')` : 'true';
      await pane.waitFor(`${card} && document.querySelectorAll('[role=alertdialog] input').length >= 2`);
      await pane.evaluate(`(() => {
        const [user, password] = document.querySelectorAll('[role=alertdialog] input:not([type=checkbox])');
        for (const [input, value] of [[user, 'ann'], [password, ${JSON.stringify(password)}]]) {
          input.value = value; input.dispatchEvent(new Event('input', { bubbles: true }));
        }
      })()`);
      await pane.press('Enter');
    };
    await signIn('wrong');
    await wb.waitForSnapshot((s) => dialogOf(s)?.retry === true, { what: 'asked again after a refusal' });
    await signIn('proxy-pass', true);
    const page = await wb.page(url);
    await page.waitFor(`document.getElementById('where')?.textContent === 'shop.test/page'`);
    assert.ok(proxy.asked.includes(`shop.test:${web.server.port}`), `through the proxy: ${proxy.asked.join(', ')}`);
  });
});
