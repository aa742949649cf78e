import assert from 'node:assert/strict';
import test from 'node:test';
import { call, startDevsite } from '../../sidecar/testkit/processes.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function login(site, password = 'admin') {
  const res = await fetch(`${site.origin}/admin/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ username: 'admin', password, next: '/admin' }),
    redirect: 'manual',
  });
  const cookie = res.headers.get('set-cookie');
  return { status: res.status, location: res.headers.get('location'), setCookie: cookie, cookie: cookie?.split(';')[0] };
}

function page(site, path, cookie) {
  return fetch(`${site.origin}${path}`, { headers: cookie ? { Cookie: cookie } : {}, redirect: 'manual' });
}

const api = (site, path, body, key) => call(`${site.origin}/api/workbench/${path}`, 'POST', body, key ? `Bearer ${key}` : undefined);
const hook = (site, path, body) => call(`${site.origin}/__test/${path}`, 'POST', body);

async function connectDevice(site) {
  const { code } = (await hook(site, 'code')).body;
  return (await api(site, 'connect', { code, deviceName: 'PC-1', platform: 'windows', appVersion: '2.2.1' })).body;
}

test('password login sets an HttpOnly, SameSite=Lax session that opens the back office', async (t) => {
  const site = await startDevsite(t);
  assert.equal((await page(site, '/admin')).headers.get('location'), '/admin/login');

  const wrong = await login(site, 'nope');
  assert.equal(wrong.status, 401);
  assert.equal(wrong.setCookie, null);

  const ok = await login(site);
  assert.equal(ok.status, 302);
  assert.equal(ok.location, '/admin');
  assert.match(ok.setCookie, /HttpOnly/);
  assert.match(ok.setCookie, /SameSite=Lax/);
  for (const path of ['/admin', '/admin/workbench', '/admin/desktop/assistant']) {
    const res = await page(site, path, ok.cookie);
    assert.equal(res.status, 200, path);
    assert.match(res.headers.get('content-type'), /text\/html; charset=utf-8/);
  }
  assert.equal((await call(`${site.origin}/__test/state`, 'GET')).status, 404, 'test hooks are off by default');
});

test('the settings page issues a deep link for the signed-in user only', async (t) => {
  const site = await startDevsite(t);
  const anonymous = await call(`${site.origin}/admin/workbench/code`, 'POST');
  assert.equal(anonymous.status, 401);
  assert.equal(typeof anonymous.body.error, 'string');

  const { cookie } = await login(site);
  const post = (origin) =>
    fetch(`${site.origin}/admin/workbench/code`, { method: 'POST', headers: { Cookie: cookie, ...(origin ? { Origin: origin } : {}) } });
  assert.equal((await post('http://evil.test')).status, 403);
  const reply = await (await post(site.origin)).json();
  const link = new URL(reply.link);
  assert.equal(link.protocol, 'quillbeam:');
  assert.equal(link.searchParams.get('site'), site.origin);
  assert.equal(link.searchParams.get('code'), reply.code);
  assert.equal((await api(site, 'preview', { code: reply.code })).body.account.username, 'admin');
});

test('connect codes: preview keeps them, connecting uses them up, time ends them', async (t) => {
  const site = await startDevsite(t, ['--test-hooks', '--code-ttl', '600']);
  const { code } = (await hook(site, 'code')).body;

  for (let i = 0; i < 2; i++) {
    const preview = await api(site, 'preview', { code: code.toLowerCase() });
    assert.deepEqual(preview.body, { account: { username: 'admin', roleLabel: '管理员' } });
  }
  const connected = await api(site, 'connect', { code, deviceName: 'PC-1', platform: 'windows', appVersion: '2.2.1' });
  assert.equal(connected.status, 200);
  assert.deepEqual(Object.keys(connected.body).sort(), ['account', 'device', 'key']);

  const expiring = (await hook(site, 'code')).body.code;
  await hook(site, 'advance', { seconds: 601 });
  const cases = [
    ['used code, preview', 'preview', code, 410, /用过/],
    ['used code, connect', 'connect', code, 410, /用过/],
    ['expired code', 'preview', expiring, 410, /过期/],
    ['expired code, connect', 'connect', expiring, 410, /过期/],
    ['unknown code', 'preview', 'ABCD-2345', 404, /连接码不对/],
    ['missing code', 'connect', undefined, 404, /连接码不对/],
  ];
  for (const [name, path, value, status, text] of cases) {
    const reply = await api(site, path, { code: value });
    assert.equal(reply.status, status, name);
    assert.match(reply.body.error, text, name);
  }
  const state = (await call(`${site.origin}/__test/state`, 'GET')).body;
  assert.equal(state.devices.length, 1, 'failed attempts connect nothing');
  assert.ok(!JSON.stringify(state).includes(connected.body.key), 'the site keeps no plain key');
});

test('a device key buys single-use, short-lived entry tickets until it is revoked', async (t) => {
  const site = await startDevsite(t, ['--test-hooks', '--ticket-ttl', '60']);
  const { key } = await connectDevice(site);

  for (const [name, bad] of [['no key', undefined], ['unknown key', 'qbk_made-up']]) {
    const reply = await api(site, 'enter', { next: '/admin' }, bad);
    assert.equal(reply.status, 401, name);
    assert.equal(typeof reply.body.error, 'string', name);
  }

  const entry = await api(site, 'enter', { next: '/admin/workbench' }, key);
  const url = new URL(entry.body.url);
  assert.equal(url.origin, site.origin);
  assert.equal(url.pathname, '/admin/enter');
  const first = await page(site, url.pathname + url.search);
  assert.equal(first.status, 302);
  assert.equal(first.headers.get('location'), '/admin/workbench');
  const cookie = first.headers.get('set-cookie').split(';')[0];
  assert.equal((await page(site, '/admin', cookie)).status, 200, 'the ticket signed the browser in');
  assert.equal((await page(site, url.pathname + url.search)).status, 403, 'a ticket works once');

  // Another site's address is never a place to go next.
  const offsite = new URL((await api(site, 'enter', { next: '//evil.test/x' }, key)).body.url);
  assert.equal((await page(site, offsite.pathname + offsite.search)).headers.get('location'), '/admin');

  const late = new URL((await api(site, 'enter', {}, key)).body.url);
  await hook(site, 'advance', { seconds: 61 });
  assert.equal((await page(site, late.pathname + late.search)).status, 403, 'an old ticket is refused');

  const unused = new URL((await api(site, 'enter', {}, key)).body.url);
  assert.deepEqual((await api(site, 'disconnect', {}, key)).body, { ok: true });
  const revoked = await api(site, 'enter', {}, key);
  assert.equal(revoked.status, 401);
  assert.match(revoked.body.error, /作废/);
  assert.equal((await page(site, unused.pathname + unused.search)).status, 403, 'tickets die with their key');
});

test('revoking a computer on the settings page ends its key', async (t) => {
  const site = await startDevsite(t, ['--test-hooks']);
  const { key, device } = await connectDevice(site);
  const { cookie } = await login(site);
  const html = await (await page(site, '/admin/workbench', cookie)).text();
  assert.match(html, new RegExp(`data-device-id="${device.id}" data-revoked="false"`));
  const revoke = await fetch(`${site.origin}/admin/workbench/devices/${device.id}/revoke`, { method: 'POST', headers: { Cookie: cookie }, redirect: 'manual' });
  assert.equal(revoke.status, 302);
  assert.equal((await api(site, 'enter', {}, key)).status, 401);
});

test('sessions end after --session-ttl and the back office sends the browser to the login page', async (t) => {
  const site = await startDevsite(t, ['--session-ttl', '1']);
  const { cookie } = await login(site);
  assert.equal((await page(site, '/admin', cookie)).status, 200);
  await sleep(1100);
  const expired = await page(site, '/admin', cookie);
  assert.equal(expired.status, 302);
  assert.equal(expired.headers.get('location'), '/admin/login');

  const hooked = await startDevsite(t, ['--test-hooks']);
  const fresh = await login(hooked);
  assert.equal((await hook(hooked, 'expire-sessions')).body.expired, 1);
  assert.equal((await page(hooked, '/admin', fresh.cookie)).headers.get('location'), '/admin/login');
});
