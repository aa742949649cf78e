import assert from 'node:assert/strict';
import net from 'node:net';
import test from 'node:test';
import { call, startDevsite, startSidecar, tempDir } from '../testkit/processes.mjs';

async function newCode(site) {
  return (await call(`${site.origin}/__test/code`, 'POST')).body.code;
}

function closedPort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

test('connect, enter and disconnect against the demo site', async (t) => {
  const site = await startDevsite(t, ['--test-hooks']);
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  const code = await newCode(site);

  const preview = await sidecar.request('POST', '/site/connect-preview', { site: site.origin, code });
  assert.equal(preview.status, 200, preview.text);
  assert.deepEqual(preview.body.account, { username: 'admin', roleLabel: '管理员' });

  const connected = await sidecar.request('POST', '/site/connect', { site: site.origin, code, deviceName: 'FRONT-DESK', platform: 'windows', appVersion: '2.2.1' });
  assert.equal(connected.status, 200, connected.text);
  assert.match(connected.body.key, /^\S{20,}$/);
  assert.equal(connected.body.device.name, 'FRONT-DESK');
  assert.equal(connected.body.account.username, 'admin');

  // The site's own refusal reaches the user unchanged.
  const again = await sidecar.request('POST', '/site/connect', { site: site.origin, code, deviceName: 'x', platform: 'windows', appVersion: '2.2.1' });
  assert.equal(again.status, 410);
  assert.match(again.body.error, /用过/);

  assert.equal((await sidecar.request('POST', '/site/enter', { next: '/admin' })).status, 409, 'no key pushed yet');
  await sidecar.request('POST', '/config', { site: site.origin, key: connected.body.key });
  const entry = await sidecar.request('POST', '/site/enter', { next: '/admin/workbench' });
  assert.equal(entry.status, 200, entry.text);
  const url = new URL(entry.body.url);
  assert.equal(url.origin, site.origin);
  const signIn = await call(url.href, 'GET');
  assert.equal(signIn.status, 302);
  assert.equal(signIn.headers.get('location'), '/admin/workbench');
  assert.match(signIn.headers.get('set-cookie'), /HttpOnly/);

  assert.deepEqual((await sidecar.request('POST', '/site/disconnect')).body, { ok: true, revoked: true });
  assert.equal((await sidecar.request('POST', '/site/enter', {})).status, 409, 'the key is forgotten');
  // Even with the old key pushed again, the site refuses it now.
  await sidecar.request('POST', '/config', { site: site.origin, key: connected.body.key });
  const refused = await sidecar.request('POST', '/site/enter', {});
  assert.equal(refused.status, 401);
  assert.match(refused.body.error, /作废/);
});

test('site failures become short Chinese errors', async (t) => {
  const site = await startDevsite(t, ['--test-hooks']);
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  const down = `http://127.0.0.1:${await closedPort()}`;
  const cases = [
    ['unreachable site', { site: down, code: 'ABCD-EFGH' }, 502, /连不上网站/],
    ['unknown code', { site: site.origin, code: 'ZZZZ-ZZZZ' }, 404, /连接码不对/],
    ['empty code', { site: site.origin, code: '' }, 400, /连接码不对/],
    ['not a web address', { site: 'ftp://example.com', code: 'ABCD-EFGH' }, 400, /网站地址不对/],
  ];
  for (const [name, body, status, text] of cases) {
    const reply = await sidecar.request('POST', '/site/connect-preview', body);
    assert.equal(reply.status, status, name);
    assert.match(reply.body.error, text, name);
  }
});

test('collection and prospecting jobs wait for their page reports', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir(), env: { QUILLBEAM_SIDECAR_JOB_MS: '200' } });
  const from = sidecar.lines.length;
  const task = (await sidecar.request('POST', '/collect', { url: 'https://shop.example.com/item/1', visible: true })).body;
  const second = (await sidecar.request('POST', '/collect', { url: 'https://shop.example.com/item/2' })).body;
  const timed = (await sidecar.request('POST', '/sync', {})).body;
  const open = await sidecar.waitForEvent((e) => e.collector, { from });
  // One collector window: the second page waits, while timed jobs are not held up.
  await sidecar.waitForEvent((e) => e.task?.id === timed.id && e.task.state === 'done', { from });
  assert.equal((await sidecar.request('GET', `/tasks/${second.id}`)).body.state, 'queued');
  assert.equal(open.collector.url, 'https://shop.example.com/item/1');
  assert.equal(open.collector.visible, true);
  assert.match(open.collector.nonce, /^[0-9a-f]{32}$/);

  const stranger = await sidecar.request('POST', '/collect/report', { nonce: 'other', page: { title: 'x' } });
  assert.deepEqual(stranger.body, { ok: true, task: null });
  const blocked = await sidecar.request('POST', '/collect/report', { nonce: open.collector.nonce, page: { blocked: 'captcha' } });
  assert.equal(blocked.body.task, task.id);
  await sidecar.waitForEvent((e) => e.collectorReveal === true && e.task?.id === task.id, { from });
  assert.equal((await sidecar.request('GET', `/tasks/${task.id}`)).body.state, 'running');

  const mark = sidecar.lines.length;
  await sidecar.request('POST', '/collect/report', { nonce: open.collector.nonce, page: { title: '商品一', sourceUrl: 'https://shop.example.com/item/1' } });
  const done = (await sidecar.request('GET', `/tasks/${task.id}`)).body;
  assert.equal(done.state, 'done');
  assert.equal(done.result.title, '商品一');
  const next = await sidecar.waitForEvent((e) => e.collector, { from: mark });
  assert.equal(next.collector.url, 'https://shop.example.com/item/2');
  assert.equal((await sidecar.request('GET', '/collect/reports')).body.reports.length, 3);
  assert.equal((await sidecar.request('POST', '/collect/report', { page: {} })).status, 400);

  // A sign-in page pauses prospecting; with nothing left to pause the answer is false.
  const prospect = (await sidecar.request('POST', '/prospect', { url: 'https://directory.example.com/search?q=led' })).body;
  await sidecar.waitForEvent((e) => e.prospector?.url === 'https://directory.example.com/search?q=led', { from });
  assert.deepEqual((await sidecar.request('POST', '/prospect/pause-for-login', {})).body, { paused: true });
  assert.equal((await sidecar.request('GET', `/tasks/${prospect.id}`)).body.state, 'paused');
  assert.deepEqual((await sidecar.request('POST', '/prospect/pause-for-login', {})).body, { paused: false });
});
