// Collection and prospecting on the real program, driven from the demo back office's page for
// them: stand-in shops publishing products in different ways, one behind a verification wall,
// a directory with two result pages and a sign-in page, on *.test names. The products and the
// companies travel page script → collector/prospector → sidecar → back office.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createServer } from 'node:http';
import { ROOT } from './lib/program.mjs';
import { listenOnLoopback } from './lib/server.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { waitFor } from './lib/wait.mjs';

const PAGES = path.join(ROOT, 'page-scripts', 'test', 'pages');

// host/path → saved page; the directory's second page by its query.
const ROUTES = {
  'shop-a.test/p/teapot': 'jsonld-graph.html',
  'shop-b.test/basket': 'microdata.html',
  'shop-c.test/shirt': 'opengraph.html',
  'wall.test/chair': 'wall.html',
  'dir.test/search': 'directory-1.html',
  'dir.test/search?page=2': 'directory-2.html',
  'dir.test/login': 'signin.html',
};

async function startShops() {
  const requests = [];
  const server = createServer((req, res) => {
    const host = (req.headers.host ?? '').replace(/:\d+$/, '');
    const url = new URL(req.url, 'http://x');
    requests.push(`${host}${url.pathname}${url.search}`);
    const file = ROUTES[`${host}${url.pathname}${url.search}`] ?? ROUTES[`${host}${url.pathname}`];
    if (!file) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(fs.readFileSync(path.join(PAGES, file)));
  });
  const port = await listenOnLoopback(server);
  return { port, requests, url: (hostPath) => `http://${hostPath.replace('/', `:${port}/`)}`, close: () => new Promise((r) => server.close(r)) };
}

const DIRECTORY_RULES = {
  item: 'li.firm', next: 'a.next', waitMs: 0,
  fields: { company: 'h3', website: 'a.site', phone: 'a.tel', email: '.mail', address: '.addr' },
};

describe('collection and prospecting', { timeout: 240_000 }, () => {
  const site = useDemoSite();
  const run = useConnectedWorkbench(site, 'collect');
  const shops = { current: null };
  let office;

  before(async () => {
    shops.current = await startShops();
    const main = run.wb.view('main');
    await waitForBackOffice(main, site.current);
    await main.evaluate(`location.href = ${JSON.stringify(site.current.url('/admin/collect'))}`);
    office = main;
    await office.waitFor(`location.pathname === '/admin/collect' && document.readyState === 'complete' && !!window.quillbeam`);
  });
  after(async () => {
    await shops.current?.close();
  });

  const tabOf = (snap, id) => snap.tabs.find((t) => t.id === id);
  async function showBackOffice() {
    const bar = await run.wb.tabbar();
    await bar.evaluate(`window.quillbeam.invoke('tabs_select', { id: 'main' })`);
    await run.wb.waitForSnapshot((s) => tabOf(s, 'main').focused, { what: '后台 in front' });
  }

  async function queue(form, fields) {
    const sets = Object.entries(fields)
      .map(([id, value]) => (typeof value === 'boolean'
        ? `document.getElementById(${JSON.stringify(id)}).checked = ${value};`
        : `document.getElementById(${JSON.stringify(id)}).value = ${JSON.stringify(value)};`))
      .join('');
    await office.evaluate(`${sets} document.getElementById(${JSON.stringify(form)}).requestSubmit(); true`);
  }

  /** The back office's line of the job for `url` once `done` holds for it. */
  function job(list, url, done, what) {
    return office.waitFor(`(() => {
      const li = [...document.querySelectorAll('#${list} [data-testid=job]')].find((l) => l.textContent.includes(${JSON.stringify(url)}));
      if (!li) return null;
      const job = {
        state: li.dataset.state,
        text: li.querySelector('[data-testid=job-state]').textContent,
        name: li.querySelector('[data-testid=product-name]')?.textContent ?? null,
        price: li.querySelector('[data-testid=product-price]')?.textContent ?? null,
        image: li.querySelector('[data-testid=product-image]')?.getAttribute('src') ?? null,
        companies: [...li.querySelectorAll('[data-testid=company]')].map((c) => c.textContent),
      };
      return (${done})(job) && job;
    })()`, { timeout: 30_000, what });
  }

  test('a product of each shop reaches the back office through the collector tab', async () => {
    const cases = [
      ['shop-a.test/p/teapot', 'Ceramic Teapot', 'CNY 1299.00', 'img/teapot-1.jpg'],
      ['shop-b.test/basket', 'Bamboo Basket', 'EUR 12.50', 'images/basket.jpg'],
      ['shop-c.test/shirt', 'Linen Shirt', 'GBP 45.00', 'media/shirt.jpg'],
    ];
    for (const [where, name, price, image] of cases) {
      const url = shops.current.url(where);
      await queue('collect-form', { 'collect-url': url, 'collect-quiet': false, 'collect-rules': '' });
      const snap = await run.wb.waitForSnapshot((s) => tabOf(s, 'collector')?.focused, { what: 'the collector tab in front' });
      assert.ok(snap.tabs.some((t) => t.id === 'collector'));
      const shop = await run.wb.page(url);
      await shop.waitFor(`document.readyState === 'complete' && !!window.__qbCollect`, { what: 'the page script in the shop page' });
      const done = await job('collect-list', url, `(j) => j.state === 'done'`, `${where} collected`);
      assert.equal(done.name, name);
      assert.equal(done.price, ` ${price}`);
      assert.equal(done.image, `${new URL(url).origin}/${image}`);
    }
  });

  test('a verification wall keeps the collection open and asks for attention until it is lifted', async () => {
    const url = shops.current.url('wall.test/chair');
    await showBackOffice();
    await queue('collect-form', { 'collect-url': url, 'collect-quiet': true });
    const asked = await run.wb.waitForSnapshot((s) => tabOf(s, 'collector')?.attention, { timeout: 20_000, what: 'the collector asking for attention' });
    assert.equal(tabOf(asked, 'collector').focused, false, 'collected in the background');
    const waiting = await job('collect-list', url, `(j) => j.text.includes('页面需要你处理一下')`, 'the job waiting on the wall');
    assert.equal(waiting.state, 'running');

    const wall = await run.wb.page(url);
    await wall.evaluate(`document.getElementById('lift').click(); true`);
    const done = await job('collect-list', url, `(j) => j.state === 'done'`, 'the chair collected');
    assert.equal(done.name, 'Garden Chair');
  });

  test('a prospecting job gets its rules, reads both result pages and lists the companies', async () => {
    const url = shops.current.url('dir.test/search');
    await queue('prospect-form', { 'prospect-url': url, 'prospect-rules': JSON.stringify(DIRECTORY_RULES), 'prospect-pages': '2' });
    const done = await job('prospect-list', url, `(j) => j.state === 'done'`, 'prospecting done');
    assert.deepEqual(done.companies.map((c) => c.split(' · ')[0]), ['Acme Trading', 'Blue Sea Ltd', 'Cedar Works']);
    assert.ok(shops.current.requests.includes('dir.test/search?page=2'), 'the next page was followed in the prospector');
    const snap = await run.wb.snapshot();
    assert.ok(tabOf(snap, 'prospector'), 'the prospector tab is in the bar');
  });

  test('a sign-in page pauses prospecting, and the sign-in flow shows it in the prospector', async () => {
    const url = shops.current.url('dir.test/login');
    await queue('prospect-form', { 'prospect-url': url, 'prospect-rules': JSON.stringify(DIRECTORY_RULES), 'prospect-pages': '1' });
    const paused = await job('prospect-list', url, `(j) => j.state === 'paused'`, 'the job paused for a sign-in');
    assert.match(paused.text, /等你登录后继续/);

    await office.evaluate(`document.getElementById('login-url').value = ${JSON.stringify(url)}; document.getElementById('login-open').click(); true`);
    const answer = await office.waitFor(`document.getElementById('last-result').dataset.cmd === 'bridge_prospector_open' && document.getElementById('last-result').textContent`);
    assert.match(answer, /\{"paused":(true|false)\}/);
    await run.wb.waitForSnapshot((s) => tabOf(s, 'prospector')?.focused, { what: 'the prospector in front' });
  });

  test('links from the back office: LinkedIn to the system, a sign-in page to the prospector, this computer nowhere', async () => {
    const before = await run.wb.snapshot();
    await showBackOffice();

    await office.click('#link-linkedin');
    await waitFor(() => run.wb.profile.openedExternally().includes('https://www.linkedin.com/company/quillbeam-demo'), { what: 'LinkedIn handed to the system' });

    await office.click('#link-local');
    await office.click('#link-signin');
    await run.wb.waitForSnapshot((s) => tabOf(s, 'prospector')?.focused, { what: 'the sign-in page in the prospector' });
    await run.wb.waitForTarget((t) => t.url.startsWith('https://accounts.google.com/') || t.url.startsWith('chrome-error:'));
    const after = await run.wb.snapshot();
    assert.equal(after.tabs.filter((t) => t.kind === 'web').length, before.tabs.filter((t) => t.kind === 'web').length, 'no web tab opened');
    assert.equal(await office.evaluate('location.pathname'), '/admin/collect', 'the back office stayed');
    assert.deepEqual(run.wb.profile.openedExternally(), ['https://www.linkedin.com/company/quillbeam-demo']);
  });
});
