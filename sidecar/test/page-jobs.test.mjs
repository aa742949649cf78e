// Collection and prospecting jobs through the real sidecar process: the page opened for the
// job, the product or the companies the page reports, walls and sign-ins that hold the job.
import assert from 'node:assert/strict';
import test from 'node:test';
import { startSidecar, tempDir } from '../testkit/processes.mjs';

async function task(sidecar, id) {
  return (await sidecar.request('GET', `/tasks/${id}`)).body;
}

test('a collection job opens the collector, waits through a wall and keeps the product', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  const rules = { selectors: { price: '.sale' } };
  const added = (await sidecar.request('POST', '/collect', { url: 'https://shop.test/p/1', visible: true, rules })).body;
  const opened = await sidecar.waitForEvent((e) => e.collector);
  assert.deepEqual({ ...opened.collector, nonce: typeof opened.collector.nonce }, {
    url: 'https://shop.test/p/1', nonce: 'string', visible: true, rules,
  });
  const nonce = opened.collector.nonce;

  const wrong = await sidecar.request('POST', '/collect/report', { nonce: 'other', page: { name: 'x' } });
  assert.equal(wrong.body.task, null, 'another nonce is no job of ours');

  const from = sidecar.lines.length;
  await sidecar.request('POST', '/collect/report', { nonce, page: { blocked: 'captcha', reason: 'captcha' } });
  const reveal = await sidecar.waitForEvent((e) => e.collectorReveal, { from });
  assert.equal(reveal.task.id, added.id);
  assert.equal((await task(sidecar, added.id)).state, 'running', 'a wall keeps the job open');

  const page = {
    name: 'Teapot', price: '12.50', currency: 'EUR', images: ['https://shop.test/a.jpg', 'javascript:alert(1)'],
    sourceUrl: 'https://shop.test/p/1', variants: [{ sku: 'A' }], source: 'json-ld',
  };
  assert.equal((await sidecar.request('POST', '/collect/report', { nonce, page })).body.task, added.id);
  const done = await task(sidecar, added.id);
  assert.equal(done.state, 'done');
  assert.deepEqual(done.result, {
    sourceUrl: 'https://shop.test/p/1', name: 'Teapot', price: '12.50', currency: 'EUR', source: 'json-ld',
    images: ['https://shop.test/a.jpg'], variants: [{ sku: 'A' }],
  });
});

test('a prospecting job reads the pages it asks for and pauses for a sign-in', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  const rules = { item: 'li' };
  const job = (await sidecar.request('POST', '/prospect', { url: 'https://dir.test/?q=tea', rules, maxPages: 2 })).body;
  const opened = await sidecar.waitForEvent((e) => e.prospector);
  assert.deepEqual(opened.prospector.rules, rules);
  const nonce = opened.prospector.nonce;

  const first = await sidecar.request('POST', '/prospector/report', {
    nonce, page: { phase: 'results', companies: [{ company: 'Acme', phone: 5 }], next: 'https://dir.test/?page=2' },
  });
  assert.equal(first.body.follow, 'https://dir.test/?page=2', 'one more page wanted');
  const last = await sidecar.request('POST', '/prospector/report', {
    nonce, page: { phase: 'results', companies: [{ company: 'Cedar' }], next: 'https://dir.test/?page=3' },
  });
  assert.equal(last.body.follow, undefined, 'two pages were asked for');
  const done = await task(sidecar, job.id);
  assert.equal(done.state, 'done');
  assert.deepEqual(done.result.companies.map((c) => [c.company, c.phone]), [['Acme', null], ['Cedar', null]]);
  assert.equal(done.result.pages, 2);

  const second = (await sidecar.request('POST', '/prospect', { url: 'https://dir.test/?q=silk', rules })).body;
  const again = await sidecar.waitForEvent((e) => e.prospector && e.prospector.url.includes('silk'));
  const from = sidecar.lines.length;
  await sidecar.request('POST', '/prospector/report', { nonce: again.prospector.nonce, page: { phase: 'signin', signInNeeded: true } });
  await sidecar.waitForEvent((e) => e.prospectorReveal, { from });
  const paused = await task(sidecar, second.id);
  assert.deepEqual([paused.state, paused.message], ['paused', '等你登录后继续']);
});
