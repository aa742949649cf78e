// A host NAME the system resolves to this computer, with a server of ours answering on that
// loopback address: the engine alone would load it, a web tab must not, whether the address
// is typed, a page links or redirects to it, or a page's own requests ask for it. The strip
// says why for a page the tab was to show, and the tab stays at its page.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import dns from 'node:dns/promises';
import fs from 'node:fs';
import { createServer } from 'node:http';
import net from 'node:net';
import os from 'node:os';
import { startNavigationSite } from './lib/navigation-site.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const NOTICE = '不能打开本机地址';

const isLoopback = (address) =>
  net.isIPv4(address) ? address.startsWith('127.') : address === '::1' || /^::ffff:127\./i.test(address);

/**
 * The names the system resolves to loopback addresses only, other than "localhost" (refused by
 * how it is written): the machine's own name first (Debian puts it on 127.0.1.1), then the
 * hosts file's other names ("ip6-localhost" …), each with its addresses.
 */
async function loopbackNames() {
  let listed = [];
  try {
    listed = fs
      .readFileSync('/etc/hosts', 'utf8')
      .split('\n')
      .flatMap((line) => line.replace(/#.*/, '').trim().split(/\s+/).slice(1));
  } catch {}
  const names = [...new Set([os.hostname(), ...listed])].filter((n) => n && !/(^|\.)localhost\.?$/i.test(n));
  const found = [];
  for (const name of names) {
    const addresses = await dns.lookup(name, { all: true }).then((all) => all.map((a) => a.address), () => []);
    if (addresses.length && addresses.every(isLoopback)) found.push({ name, addresses });
  }
  return found;
}

/** One page on every loopback address of the name, the same port, recording what reaches it. */
async function startLocalServer(addresses) {
  const requests = [];
  const handler = (req, res) => {
    requests.push(`${req.method} ${req.headers.host}${req.url}`);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>本机的页面</title><h1>本机的页面</h1>');
  };
  const servers = [];
  const close = () => Promise.all(servers.map((s) => new Promise((resolve) => (s.closeAllConnections(), s.close(resolve)))));
  let port = 0;
  try {
    for (const address of addresses) {
      const server = createServer(handler);
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, address, resolve);
      });
      servers.push(server);
      port = server.address().port;
    }
  } catch (e) {
    await close();
    throw e;
  }
  return { port, requests, close };
}

const candidates = await loopbackNames();

describe('host names that lead to this computer', {
  timeout: 120_000,
  skip: candidates.length ? false : 'no name on this machine resolves to loopback addresses only',
}, () => {
  const web = useTestServer();
  let site; // a .test site that redirects to and fetches from an address
  let local;
  let target; // http://<name>:<port>/page
  before(async () => {
    const failures = [];
    for (const { name, addresses } of candidates) {
      try {
        local = await startLocalServer(addresses);
        target = `http://${name}:${local.port}/page`;
        return;
      } catch (e) {
        failures.push(`${name} (${addresses.join(', ')}): ${e.message}`);
      }
    }
    throw new Error(`no loopback name could be served: ${failures.join('; ')}`);
  });
  before(async () => {
    site = await startNavigationSite();
  });
  after(() => Promise.all([local?.close(), site?.close()]));
  const run = useWorkbench({ name: 'local-names' });

  let tabId;
  const tabOf = (snap) => snap.tabs.find((t) => t.id === tabId);

  /**
   * Waits for a notice in pane 0's strip or a request at the local server, whichever comes
   * first; then for the tab back at `start`, not loading. Returns the tab as the host describes it.
   */
  async function refused(start) {
    const pane = await run.wb.pane(0);
    const outcome = await waitFor(
      async () =>
        local.requests.length ? { reached: [...local.requests] } : pane.evaluate(`document.querySelector('[role=alert]')?.textContent`),
      { what: 'a notice in the strip, or a request at the local server' },
    );
    assert.equal(outcome, NOTICE);
    const snap = await run.wb.waitForSnapshot((s) => tabOf(s).url === start && !tabOf(s).loading, { what: 'the tab back at its page' });
    const tab = tabOf(snap);
    assert.equal(tab.notice, NOTICE);
    assert.deepEqual(local.requests, [], 'nothing reached the local server');
    await run.wb.waitForNoTarget(target);
    const page = await run.wb.page(start);
    await page.waitFor(`document.readyState === 'complete'`);
    assert.equal(await page.evaluate('location.href'), start, 'the page is shown again');
    assert.deepEqual(run.wb.readConfig().tabs.web.map((t) => t.url).filter((u) => u.includes(local.port)), [], 'never saved');
    return { tab, page };
  }

  /** Loads the start page in the tab again, which clears the notice, so the next one is new. */
  async function freshStart(start) {
    await (await run.wb.tabbar()).evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(tabId)}, url: ${JSON.stringify(start)} })`);
    await run.wb.waitForSnapshot((s) => tabOf(s).notice === null && tabOf(s).url === start && !tabOf(s).loading, {
      what: 'the start page loaded with no notice',
    });
    const page = await run.wb.page(start);
    await page.waitFor(`document.readyState === 'complete'`);
    return page;
  }

  /** Adds a link to `href` to the page and clicks it like a person. */
  async function clickLink(page, href) {
    await page.evaluate(`(() => {
      const link = document.createElement('a');
      link.id = 'to-name';
      link.href = ${JSON.stringify(href)};
      link.textContent = '本机名字';
      link.style.display = 'block';
      document.body.append(link);
      return true;
    })()`);
    await page.click('#to-name');
  }

  test('a typed address is refused with a notice and the tab keeps its page', async () => {
    const { wb } = run;
    await (await wb.tabbar()).click('button[aria-label="新建标签页"]');
    const opened = await wb.waitForSnapshot((s) => s.tabs.length === 2 && s.tabs[1].focused, { what: 'a new tab' });
    tabId = opened.tabs[1].id;
    const start = web.server.url('shop', '/page');
    const typeAddress = async (text) => {
      const pane = await wb.pane(0);
      await pane.click('input[aria-label="网址"]');
      await pane.waitFor('document.activeElement?.getAttribute("aria-label") === "网址"');
      await pane.evaluate(`document.activeElement.select(), true`);
      await pane.insertText(text);
      await pane.press('Enter');
    };
    await typeAddress(start);
    const page = await wb.page(start);
    await page.waitFor(`document.readyState === 'complete'`);
    await wb.waitForSnapshot((s) => tabOf(s).url === start && !tabOf(s).loading, { what: 'the start page loaded' });

    await typeAddress(target);
    await refused(start);
  });

  test("a page's link to the name is refused the same way", async () => {
    const start = web.server.url('shop', '/page');
    await clickLink(await freshStart(start), target);
    await refused(start);
  });

  test('a redirect from a .test page to the name is refused the same way', async () => {
    const start = web.server.url('shop', '/page');
    await clickLink(await freshStart(start), site.url('shop', `/redirect?to=${encodeURIComponent(target)}`));
    await refused(start);
    assert.ok(site.requests.some((r) => r.path === '/redirect'), 'the redirect itself was reached');
  });

  test("a page's own fetch and image never reach the name", async () => {
    const { wb } = run;
    const url = site.url('shop', `/fetches?to=${encodeURIComponent(target)}`);
    await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(tabId)}, url: ${JSON.stringify(url)} })`);
    const page = await wb.page(url);
    await page.waitFor('window.outcome !== undefined');
    const outcome = await page.evaluate('window.outcome');
    assert.match(outcome[0], /^failed/);
    assert.equal(outcome[1], 'no image');
    assert.deepEqual(local.requests, [], 'nothing reached the local server');
    const tab = tabOf(await wb.waitForSnapshot((s) => tabOf(s).url === url && !tabOf(s).loading, { what: 'the page loaded' }));
    assert.equal(tab.notice, null, 'a page’s own request is no page the tab was to show');
  });
});
