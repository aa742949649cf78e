// The collector and prospector page scripts on small saved pages, in a DOM (jsdom): each way a
// shop publishes a product, the site's own selectors, verification walls and their lifting,
// and the prospector's rules, result pages, next page and sign-in.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
// The DOM comes with the pages' own test tools (ui/); the page scripts have no dependencies.
const { JSDOM } = createRequire(path.join(root, 'ui', 'package.json'))('jsdom');

const script = (name) => fs.readFileSync(path.join(root, 'page-scripts', name), 'utf8');
const page = (name) => fs.readFileSync(path.join(here, 'pages', name), 'utf8');

async function until(check, what, ms = 3000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Every page opened; closed at the end, since the scripts' timers would keep the process alive.
const doms = [];
after(() => doms.forEach((dom) => dom.window.close()));

// A page at `url` with the workbench's bridge played by `answer`; the calls it got, in order.
function open(html, url, { globals = {}, answer = () => ({ ok: true }), pageScripts = false } = {}) {
  const dom = new JSDOM(html, { url, runScripts: pageScripts ? 'dangerously' : 'outside-only' });
  doms.push(dom);
  const calls = [];
  dom.window.quillbeam = {
    invoke: (command, args) => {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      return Promise.resolve(answer(command, args));
    },
  };
  Object.assign(dom.window, globals);
  return { dom, calls };
}

function collect(html, url, rules = {}, options = {}) {
  const opened = open(html, url, { ...options, globals: { __QB_COLLECT_NONCE__: 'current', __QB_COLLECT_RULES__: rules } });
  opened.dom.window.eval(script('collector-inject.js'));
  return opened;
}

test('the collector reads each way a shop publishes its product', async () => {
  const cases = [
    {
      page: 'jsonld-graph.html', url: 'https://www.shop-a.test/p/teapot',
      want: {
        source: 'json-ld', name: 'Ceramic Teapot', price: '1299.00', currency: 'CNY', sku: 'TP-100', brand: 'Kiln & Co',
        description: 'A teapot for six.',
        images: ['https://www.shop-a.test/img/teapot-1.jpg', 'https://cdn.shop-a.test/teapot-2.jpg'],
        variants: [{ name: 'Blue', sku: 'TP-100-B', price: '1299.00', currency: 'CNY' },
          { name: 'White', sku: 'TP-100-W', price: '1350', currency: 'CNY' }],
      },
    },
    {
      page: 'jsonld-array.html', url: 'http://lamps.test/item/9',
      want: { source: 'json-ld', name: 'Desk Lamp', price: '19.5', currency: 'USD', images: ['http://lamps.test/item/lamp.png'], variants: [] },
    },
    {
      page: 'microdata.html', url: 'https://shop-b.test/basket',
      want: {
        source: 'microdata', name: 'Bamboo Basket', price: '12.50', currency: 'EUR', sku: 'BB-7', brand: 'WeaveWorks',
        description: 'Hand woven.', images: ['https://shop-b.test/images/basket.jpg'],
      },
    },
    {
      page: 'opengraph.html', url: 'https://shop-c.test/shirt?id=3',
      want: { source: 'opengraph', name: 'Linen Shirt', price: '45.00', currency: 'GBP', description: 'Cool in summer.', images: ['https://shop-c.test/media/shirt.jpg'] },
    },
  ];
  for (const c of cases) {
    const { calls } = collect(page(c.page), c.url);
    await until(() => calls.length, `${c.page} report`);
    assert.equal(calls.length, 1, c.page);
    assert.equal(calls[0].command, 'collector_report');
    assert.equal(calls[0].args.nonce, 'current');
    const report = calls[0].args.payload;
    for (const [key, value] of Object.entries(c.want)) assert.deepEqual(report[key], value, `${c.page}: ${key}`);
    assert.equal(report.sourceUrl, c.url);
    assert.ok(!('blocked' in report), `${c.page} is no wall`);
  }
});

test('the site\'s selectors win, and a broken one is passed over', async () => {
  const { calls } = collect(page('microdata.html'), 'https://shop-b.test/basket', {
    selectors: { price: '.sale-price', name: 'h1[', image: 'img[itemprop=image]' },
  });
  await until(() => calls.length, 'report');
  const report = calls[0].args.payload;
  assert.equal(report.price, '9.90');
  assert.equal(report.name, 'Bamboo Basket');
  assert.deepEqual(report.images, ['https://shop-b.test/images/basket.jpg']);
});

test('a verification wall is reported as blocked, and the product once the wall is lifted', async () => {
  const { dom, calls } = collect(page('wall.html'), 'https://wall.test/chair', {}, { pageScripts: true });
  await until(() => calls.length, 'blocked report');
  assert.equal(calls[0].args.payload.blocked, 'verification');
  assert.match(calls[0].args.payload.reason, /verify you are human/i);

  dom.window.document.getElementById('lift').click();
  const done = await until(() => calls.find((c) => !('blocked' in c.args.payload)), 'product report');
  assert.equal(done.args.payload.name, 'Garden Chair');
  assert.equal(done.args.payload.price, '88');
  assert.deepEqual(done.args.payload.images, ['https://wall.test/chair.jpg']);
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(calls.length, 2, 'one blocked report and one product, nothing after');
});

test('walls the page names in other ways', () => {
  const cases = [
    ['<div class="g-recaptcha"></div><p>Welcome</p>', {}, 'captcha'],
    ['<h1>Access Denied</h1><p>Reference #18.2</p>', {}, 'access-denied'],
    ['<div id="shop-check">稍等</div>', { wall: '#shop-check' }, 'verification'],
    [`<h1>Fine pen</h1><p>${'lorem ipsum '.repeat(800)} no captcha needed at checkout</p>`, {}, null],
  ];
  for (const [body, rules, blocked] of cases) {
    const { dom } = collect(`<title>x</title><body>${body}</body>`, 'https://shop.test/', { ...rules, waitMs: 60000 });
    const wall = dom.window.__qbCollect.detectWall();
    assert.equal(wall ? wall.blocked : null, blocked, body.slice(0, 40));
  }
});

test('a page with no product ends the collection after the wait, saying so', async () => {
  const { calls } = collect('<title>About us</title><p>We sell things.</p>', 'https://shop.test/about', { waitMs: 0 });
  await until(() => calls.length, 'report');
  assert.equal(calls[0].args.payload.notFound, true);
  assert.equal(calls[0].args.payload.name, null);
});

function prospect(html, url, rules) {
  const answers = [];
  const opened = open(html, url, {
    answer: (command, args) => (args.payload.phase === 'rules' ? rules : answers.shift() ?? { ok: true }),
  });
  const visits = [];
  opened.dom.window.eval(script('prospect-inject.js'));
  opened.dom.window.__qbProspect.go = (address) => visits.push(address);
  return { ...opened, answers, visits };
}

const DIRECTORY_RULES = {
  item: 'li.firm', next: 'a.next', waitMs: 0,
  fields: { company: 'h3', website: 'a.site', phone: 'a.tel', email: '.mail', address: '.addr' },
};

test('the prospector asks for its rules, reads the results and follows the page the sidecar names', async () => {
  const run = prospect(page('directory-1.html'), 'https://dir.test/search?q=tea', DIRECTORY_RULES);
  run.answers.push({ ok: true, follow: 'https://dir.test/search?q=tea&page=2' });
  await until(() => run.visits.length, 'next page');
  assert.deepEqual(run.calls.map((c) => c.args.payload.phase), ['rules', 'results']);
  const report = run.calls[1].args.payload;
  assert.deepEqual(report.companies, [
    { company: 'Acme Trading', website: 'https://acme.example/', phone: '+86 10 1234', email: 'sales@acme.example', address: '1 Main Road, Ningbo' },
    { company: 'Blue Sea Ltd', website: 'https://dir.test/go/bluesea', phone: null, email: 'info@bluesea.example', address: null },
  ]);
  assert.equal(report.next, 'https://dir.test/search?page=2');
  assert.deepEqual(run.visits, ['https://dir.test/search?q=tea&page=2']);

  const last = prospect(page('directory-2.html'), 'https://dir.test/search?page=2', DIRECTORY_RULES);
  await until(() => last.calls.length === 2, 'second page report');
  assert.equal(last.calls[1].args.payload.next, null);
  assert.deepEqual(last.calls[1].args.payload.companies.map((c) => c.company), ['Cedar Works']);
  await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(last.visits, [], 'no page named: it stays');
});

test('the prospector reports a sign-in page, and does nothing while the user signs in', async () => {
  const signin = prospect(page('signin.html'), 'https://dir.test/login', DIRECTORY_RULES);
  await until(() => signin.calls.length === 2, 'sign-in report');
  assert.equal(signin.calls[1].args.payload.phase, 'signin');
  assert.equal(signin.calls[1].args.payload.signInNeeded, true);

  const manual = prospect(page('directory-1.html'), 'https://dir.test/search', { ...DIRECTORY_RULES, manual: true });
  await until(() => manual.calls.length === 1, 'rules');
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(manual.calls.length, 1, 'only the rules were asked for');
});
