// Links of every malformed shape handed to a running workbench, and the workbench's own page
// framed by, or linked from, a web page. Nothing of it is acted on; the program goes on.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { START_PAGES, OWN } from './lib/program.mjs';
import { launchAgain } from './lib/processes.mjs';
import { listenOnLoopback } from './lib/server.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const CONNECT_VIEW = `document.querySelector('[data-view]')?.dataset.view`;

describe('malformed links of the scheme and the own page from the web', { timeout: 300_000 }, () => {
  const site = { previews: [], origin: null, port: 0 };
  let server;
  before(async () => {
    // The site's preview (every code asked about), and a web page that frames and links the
    // workbench's own page.
    server = http.createServer((req, res) => {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        if (req.url === '/api/workbench/preview') {
          site.previews.push(JSON.parse(body || '{}').code);
          res.writeHead(200, { 'content-type': 'application/json' });
          res.end(JSON.stringify({ account: { username: 'x', roleLabel: '管理员' } }));
          return;
        }
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(`<!doctype html><title>framing</title>
<iframe id="own" src="${OWN}#/tabs" width="400" height="100"></iframe>
<a id="link" href="${OWN}" style="display:block;width:300px;height:40px">own page</a>
<a id="next" href="/next" style="display:block;width:300px;height:40px">next</a>`);
      });
    });
    site.port = await listenOnLoopback(server);
    site.origin = `http://127.0.0.1:${site.port}`;
  });
  after(() => new Promise((resolve) => server?.close(resolve)));
  const run = useWorkbench({ name: 'hostile-links' });

  test('no malformed link is acted on, and a good one after them still is', async () => {
    const { wb } = run;
    const main = wb.view('main');
    await main.waitFor(`${CONNECT_VIEW} === 'connect'`, { timeout: 20_000, what: 'the connect screen' });
    const origin = encodeURIComponent(site.origin);
    // Any link of the scheme with a site and a code is a connect link (the action is not
    // looked at): these lack one or the other, or are not of the scheme at all.
    const links = [
      ['no query', 'quillbeam://connect'],
      ['empty query', 'quillbeam://connect?'],
      ['no code', `quillbeam://connect?site=${origin}`],
      ['empty code', `quillbeam://connect?site=${origin}&code=`],
      ['no site', 'quillbeam://connect?code=ABCD-EFGH'],
      ['empty site', 'quillbeam://connect?site=&code=ABCD-EFGH'],
      ['bad escapes', 'quillbeam://connect?site=%ZZ%&code=%'],
      ['a script address', 'quillbeam://connect?site=javascript:alert(1)&code=ABCD'],
      ['a file address', 'quillbeam://connect?site=file:///etc/passwd&code=ABCD'],
      ['another scheme', `https://connect.test/?site=${origin}&code=ABCD`],
      ['a NUL-free control character', `quillbeam://connect?site=${origin}\u0001&code=\u0007`],
      ['only the scheme', 'quillbeam:'],
      ['an empty argument', ''],
      ['an option-like argument', '--remote-debugging-port=1'],
    ];
    for (const [name, link] of links) {
      const launch = await launchAgain(wb.profile, [link]);
      assert.equal(launch.code, 0, `${name}: ${launch.output}`);
    }
    // The good link after them is previewed: had any before it been acted on, it would be there first.
    const good = await launchAgain(wb.profile, [`quillbeam://connect?site=${origin}&code=GOOD-LINK`]);
    assert.equal(good.code, 0, good.output);
    await waitFor(() => site.previews.length > 0, { timeout: 20_000, what: 'a preview' });
    assert.deepEqual(site.previews, ['GOOD-LINK']);
  });

  test('a web page can neither frame the own page nor open it by a link', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const address = `http://framing.test:${site.port}/`;
    const id = await bar.evaluate(`(async () => {
      const id = await window.quillbeam.invoke('tabs_new');
      await window.quillbeam.invoke('tabs_navigate', { id, url: ${JSON.stringify(address)} });
      return id;
    })()`);
    const page = await wb.page(address);
    await page.waitFor(`document.readyState === 'complete'`);
    const { frameTree } = await page.client.Page.getFrameTree();
    const frames = (frameTree.childFrames ?? []).map((f) => f.frame.url);
    assert.ok(!frames.some((url) => url.startsWith('quillbeam-app:')), `framed: ${frames}`);

    await page.click('#link');
    // A click on an ordinary link after it: once the tab has followed that one, the first
    // click has been dealt with, and it left the page where it was.
    await page.click('#next');
    const snap = await wb.waitForSnapshot((s) => s.tabs.find((t) => t.id === id)?.url === `${address}next`, {
      what: 'the tab on the next page',
    });
    assert.ok(!snap.tabs.some((t) => t.kind === 'web' && t.url.startsWith('quillbeam-app:')), JSON.stringify(snap.tabs));
    const own = (await wb.targets()).filter((t) => t.url.startsWith('quillbeam-app:'));
    assert.equal(own.length, START_PAGES.length, own.map((t) => t.url).join(' '));
  });
});
