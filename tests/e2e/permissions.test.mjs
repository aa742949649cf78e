// A page's permission requests, full screen, a certificate the engine does not trust and a
// late pop-up, on the real program: each request is asked in the tab's strip, answered,
// remembered across a restart and revocable; the certificate page names the problem; a
// window opened seconds after a click is noticed and can be opened as a tab.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { listenOnLoopback } from './lib/server.mjs';
import { sentNotifications } from './lib/notifications.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { testCertificates, trustTestCa } from './lib/wa-standin.mjs';
import { waitFor } from './lib/wait.mjs';
import { xdotool } from './lib/x11.mjs';
import { Profile } from './lib/program.mjs';

const ADDR_HEIGHT = 34;
const LINE_HEIGHT = 40;

const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });

/** A certificate for `host` signed by the test CA (trusted only where a test trusts it). */
function caSigned(host) {
  const { dir } = testCertificates();
  const file = (name) => path.join(dir, `${host}.${name}`);
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', `/CN=${host}`, '-keyout', file('key'), '-out', file('csr'));
  fs.writeFileSync(file('ext'), `subjectAltName=DNS:${host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  openssl('x509', '-req', '-in', file('csr'), '-CA', path.join(dir, 'ca.pem'), '-CAkey', path.join(dir, 'ca.key'),
    '-CAcreateserial', '-days', '30', '-extfile', file('ext'), '-out', file('pem'));
  return { cert: fs.readFileSync(file('pem')), key: fs.readFileSync(file('key')) };
}

/** A self-signed certificate for `host`: no store trusts it. */
function selfSigned(host) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-self-'));
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-subj', `/CN=${host}`,
    '-addext', `subjectAltName=DNS:${host}`, '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem'));
  const pair = { cert: fs.readFileSync(path.join(dir, 'cert.pem')), key: fs.readFileSync(path.join(dir, 'key.pem')) };
  fs.rmSync(dir, { recursive: true, force: true });
  return pair;
}

// The page that asks: window.ask(key) starts one request, its outcome lands in results[key].
const ASKING_PAGE = `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>权限测试</title></head>
<body style="font:16px sans-serif;margin:24px"><h1>权限测试</h1>
<button id="late" style="width:240px;height:48px">三秒后打开窗口</button>
<button id="later" style="width:240px;height:48px">六秒后打开窗口</button>
<script>
window.results = {};
const asks = {
  notifications: () => Notification.requestPermission(),
  microphone: () => navigator.mediaDevices.getUserMedia({ audio: true }).then(keep),
  camera: () => navigator.mediaDevices.getUserMedia({ video: true }).then(keep),
  screen: () => navigator.mediaDevices.getDisplayMedia({ video: true }).then(keep),
  geolocation: () => new Promise((resolve, reject) => navigator.geolocation.getCurrentPosition(
    () => resolve('position'), (e) => reject({ name: 'GeolocationPositionError', code: e.code }), { timeout: 15000 })),
};
function keep(stream) { const n = stream.getTracks().length; stream.getTracks().forEach((t) => t.stop()); return n; }
window.ask = (key) => {
  results[key] = 'waiting';
  Promise.resolve().then(asks[key]).then((value) => (results[key] = { ok: true, value }),
    (e) => (results[key] = { ok: false, name: e && e.name, code: e && e.code }));
};
document.getElementById('late').onclick = () => setTimeout(() => window.open('/opened-late'), 3000);
document.getElementById('later').onclick = () => setTimeout(() => window.open('/opened-later'), 6000);
</script></body></html>`;

async function startHttps(pair, body) {
  const server = createServer(pair, (req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(body(req));
  });
  const port = await listenOnLoopback(server);
  // The program may still hold a connection when a group ends (its stop comes after): closing
  // ends those too, or the close would wait for them.
  return { port, close: () => new Promise((resolve) => (server.closeAllConnections(), server.close(resolve))) };
}

const tabOf = (snap, id) => snap.tabs.find((t) => t.id === id);

async function openTab(wb, url) {
  const bar = await wb.tabbar();
  const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
  await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: ${JSON.stringify(url)} })`);
  await wb.waitForSnapshot((s) => tabOf(s, id)?.url === url && !tabOf(s, id).loading, { what: `${id} loaded` });
  return id;
}

/** Runs `expression` in `page` as if the user had just clicked (a request that needs a gesture). */
async function withGesture(page, expression) {
  const { exceptionDetails } = await page.client.Runtime.evaluate({ expression, userGesture: true });
  if (exceptionDetails) throw new Error(exceptionDetails.text);
}

/** A picture of the screen once `page` has drawn what it shows now. */
async function screenshotAfterPaint(wb, page, name) {
  // The entry animation of a notice page has ended (the progress line may run for ever).
  await page.waitFor(`[...document.querySelectorAll('.qb-enter')].every((el) => el.getAnimations().every((a) => a.playState !== 'running'))`,
    { what: 'the entry animation ended' });
  await page.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))');
  return wb.screenshot(name);
}

async function setTheme(wb, theme) {
  await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('bridge_settings', { patch: { theme: '${theme}' } })`);
  await (await wb.pane(0)).waitFor(`document.documentElement.dataset.theme === '${theme}'`);
}

describe('permissions, full screen and late pop-ups', { timeout: 300_000 }, () => {
  let site;
  let origin;
  const profile = { value: null };
  before(async () => {
    site = await startHttps(caSigned('perms.test'), () => ASKING_PAGE);
    origin = `https://perms.test:${site.port}`;
  });
  after(async () => site?.close());
  before(async () => {
    // The test CA is trusted in this profile only, so the asking page is a secure context.
    profile.value = await Profile.create('permissions');
    trustTestCa(profile.value);
  });
  const run = useWorkbench(() => {
    return { name: 'permissions', profile: profile.value, engineFlags: '--use-fake-device-for-media-stream' };
  });

  // Allow some, deny others; each outcome is what the page is told.
  const table = [
    { key: 'notifications', text: '想发送通知', allow: true, told: (r) => r.ok && r.value === 'granted' },
    { key: 'microphone', text: '想使用麦克风', allow: true, told: (r) => r.ok && r.value === 1 },
    { key: 'camera', text: '想使用摄像头', allow: false, told: (r) => !r.ok && r.name === 'NotAllowedError' },
    // Allowed, a place may still not be found here (no position source): any answer but a denial.
    { key: 'geolocation', text: '想知道你的位置', allow: true, told: (r) => r.ok || r.code !== 1 },
    { key: 'screen', text: '想共享你的屏幕', allow: false, told: (r) => !r.ok && r.name === 'NotAllowedError' },
  ];
  let id;
  let page;

  test('each request is asked in the strip, answered, and kept in config.json', async () => {
    const { wb } = run;
    id = await openTab(wb, `${origin}/`);
    page = await wb.page(`${origin}/`);
    const pane = await wb.pane(0);
    for (const [n, row] of table.entries()) {
      await withGesture(page, `ask('${row.key}')`);
      const snap = await wb.waitForSnapshot((s) => tabOf(s, id).prompt?.text?.endsWith(row.text), { what: `${row.key} asked` })
        .catch(async (e) => {
          throw new Error(`${e.message}; the page has ${JSON.stringify(await page.evaluate(`results['${row.key}']`))}`);
        });
      assert.equal(tabOf(snap, id).prompt.text, `perms.test:${site.port} ${row.text}`);
      assert.equal(await page.evaluate(`results['${row.key}']`), 'waiting', 'the page waits for the user');
      // The line lies under the address bar, over the page's top.
      await pane.waitFor(`innerHeight === ${ADDR_HEIGHT + LINE_HEIGHT} && document.querySelector('[role=alertdialog]')?.textContent.includes(${JSON.stringify(row.text)})`);
      if (n === 1) {
        await screenshotAfterPaint(wb, pane, 'permission-prompt-light');
        await setTheme(wb, 'dark');
        await screenshotAfterPaint(wb, pane, 'permission-prompt-dark');
        await setTheme(wb, 'light');
      }
      await pane.click(row.allow ? '[role=alertdialog] button.primary' : '[role=alertdialog] button.secondary');
      const result = await page.waitFor(`results['${row.key}'] !== 'waiting' && results['${row.key}']`, { timeout: 20_000 });
      assert.ok(row.told(result), `${row.key}: ${JSON.stringify(result)}`);
    }
    await pane.waitFor(`innerHeight === ${ADDR_HEIGHT}`);
    const stored = wb.readConfig().permissions[origin];
    assert.deepEqual(stored, Object.fromEntries(table.map((r) => [r.key, r.allow ? 'allow' : 'deny'])));

    // A granted site's notification reaches the desktop with its title and text.
    const before = sentNotifications().length;
    await page.evaluate(`new Notification('新订单', { body: '订单 42 已付款' }), true`);
    await waitFor(() => sentNotifications().slice(before).find((n) => n.title === '新订单' && n.body === '订单 42 已付款'),
      { what: 'the web notification on the desktop' });
  });

  test('full screen fills the window and Esc leaves it', async () => {
    const { wb } = run;
    const snap = await wb.snapshot();
    const [, , paneW, paneH] = snap.panes.find((p) => p.tab === id).rect;
    await withGesture(page, `document.documentElement.requestFullscreen()`);
    // The view covers the whole window (the window itself may have grown to the screen).
    const fillsWindow = () => waitFor(async () => {
      const [w, h] = (await wb.snapshot()).window;
      return page.evaluate(`document.fullscreenElement !== null && innerWidth === ${w} && innerHeight === ${h}`);
    }, { what: 'the page over the whole window' });
    await fillsWindow();
    // The X keyboard goes where the pointer is (no window manager here): over the window, then
    // the real key. An earlier test may have parked the pointer outside the window.
    const [w, h] = (await wb.snapshot()).window;
    await xdotool('mousemove', Math.round(w / 2), Math.round(h / 2));
    await xdotool('key', 'Escape');
    await page.waitFor(`document.fullscreenElement === null && innerWidth === ${paneW} && innerHeight === ${paneH - ADDR_HEIGHT}`,
      { what: 'the page back in its pane' });
    // Leaving from the page's side ends it too.
    await withGesture(page, `document.documentElement.requestFullscreen()`);
    await fillsWindow();
    await page.evaluate(`document.exitFullscreen()`);
    await page.waitFor(`document.fullscreenElement === null && innerWidth === ${paneW}`);
  });

  test('after a restart on the same profile every request is answered at once as stored', async () => {
    const { wb } = run;
    await wb.restart();
    const restored = await wb.waitForSnapshot((s) => s.tabs.some((t) => t.url === `${origin}/` && !t.loading),
      { what: 'the tab restored' });
    id = restored.tabs.find((t) => t.url === `${origin}/`).id;
    page = await wb.page(`${origin}/`);
    await page.waitFor(`document.readyState === 'complete' && typeof ask === 'function'`);
    for (const row of table) await withGesture(page, `ask('${row.key}')`);
    for (const row of table) {
      const result = await page.waitFor(`results['${row.key}'] !== 'waiting' && results['${row.key}']`, { timeout: 20_000 });
      assert.ok(row.told(result), `${row.key} after the restart: ${JSON.stringify(result)}`);
    }
    const snap = await wb.snapshot();
    assert.equal(tabOf(snap, id).prompt, null, 'nothing was asked');
    assert.deepEqual(Object.fromEntries(tabOf(snap, id).permissions.map((p) => [p.feature, p.allowed])),
      Object.fromEntries(table.map((r) => [r.key, r.allow])));
  });

  test('a revoked answer is asked again', async () => {
    const { wb } = run;
    const pane = await wb.pane(0);
    await pane.waitFor(`!!document.querySelector('button[aria-label="网站权限"]')`);
    await pane.evaluate(`window.quillbeam.invoke('tabs_permission_revoke', { id: '${id}', feature: 'camera' })`);
    assert.equal(wb.readConfig().permissions[origin].camera, undefined);
    await withGesture(page, `ask('camera')`);
    await wb.waitForSnapshot((s) => tabOf(s, id).prompt?.feature === 'camera', { what: 'camera asked again' });
    await pane.click('[role=alertdialog] button.primary');
    const result = await page.waitFor(`results.camera !== 'waiting' && results.camera`, { timeout: 20_000 });
    assert.deepEqual(result, { ok: true, value: 1 });
    assert.equal(wb.readConfig().permissions[origin].camera, 'allow');
  });

  test('a window opened seconds after a click is never lost: noticed, and its button opens it as a tab', async () => {
    const { wb } = run;
    const pane = await wb.pane(0);
    // Three seconds: within the engine's five-second activation a click's window may still
    // count as the user's (then it opens as a tab at once); either way it is not lost.
    const late = `${origin}/opened-late`;
    const before = (await wb.snapshot()).tabs.length;
    await page.click('#late');
    const seen = await wb.waitForSnapshot((s) => tabOf(s, id).popup === late || s.tabs.some((t) => t.url === late),
      { timeout: 15_000, what: 'the late window noticed or opened' });
    if (tabOf(seen, id).popup === late) {
      await pane.click('[aria-label="弹出窗口"] button.primary');
      await wb.waitForSnapshot((s) => s.tabs.some((t) => t.url === late), { what: 'the late window as a tab' });
    }
    assert.equal((await wb.snapshot()).tabs.length, before + 1);
    await wb.page(late);
    // Six seconds: the click no longer counts; the strip says so and offers to open it.
    await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('tabs_select', { id: '${id}' })`);
    const later = `${origin}/opened-later`;
    await page.click('#later');
    const snap = await wb.waitForSnapshot((s) => tabOf(s, id).popup === later, { timeout: 15_000, what: 'the pop-up notice' });
    assert.ok(!snap.tabs.some((t) => t.url === later), 'nothing opened by itself');
    await pane.waitFor(`document.body.textContent.includes('已阻止弹出窗口') && document.body.textContent.includes(${JSON.stringify(later)})`);
    await screenshotAfterPaint(wb, pane, 'popup-notice');
    await pane.click('[aria-label="弹出窗口"] button.primary');
    const opened = await wb.waitForSnapshot((s) => s.tabs.some((t) => t.url === later), { what: 'the pop-up as a tab' });
    assert.equal(opened.tabs.length, before + 2);
    assert.equal(tabOf(opened, id).popup, null);
    await wb.page(later);
  });
});

describe('a certificate the engine does not trust', { timeout: 180_000 }, () => {
  let site;
  let address;
  before(async () => {
    site = await startHttps(selfSigned('selfsigned.test'), (req) =>
      `<!doctype html><meta charset="utf-8"><title>自签名 ${req.url}</title><h1 id="in">进来了 ${req.url}</h1>`);
    address = `https://selfsigned.test:${site.port}/`;
  });
  after(async () => site?.close());
  const run = useWorkbench({ name: 'certificate' });

  test('the tab shows the problem in words, and a web tab may go on after the click', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: ${JSON.stringify(address)} })`);
    const snap = await wb.waitForSnapshot((s) => tabOf(s, id)?.certificate, { what: 'the certificate notice' });
    assert.deepEqual(tabOf(snap, id).certificate, { url: address, text: '这个网站的证书不是受信任的机构签发的', canContinue: true });
    const pane = await wb.pane(0);
    const rect = snap.panes[0].rect;
    await pane.waitFor(`innerHeight === ${rect[3]} && document.body.textContent.includes('这个网站的证书不是受信任的机构签发的') && document.body.textContent.includes(${JSON.stringify(address)})`);
    await screenshotAfterPaint(wb, pane, 'certificate-light');
    await setTheme(wb, 'dark');
    await screenshotAfterPaint(wb, pane, 'certificate-dark');
    await setTheme(wb, 'light');

    await pane.click('button.unsafe');
    const page = await wb.page(address);
    await page.waitFor(`document.getElementById('in')?.textContent === '进来了 /'`);
    await wb.waitForSnapshot((s) => !tabOf(s, id).certificate && !tabOf(s, id).loading, { what: 'the page shown' });
    await pane.waitFor(`innerHeight === ${ADDR_HEIGHT}`);
    // Accepted for that host until the program ends: another page there loads without asking.
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: '${id}', url: '${address}second' })`);
    const second = await wb.page(`${address}second`);
    await second.waitFor(`document.getElementById('in')?.textContent === '进来了 /second'`);
    assert.equal(tabOf(await wb.snapshot(), id).certificate, null);
  });
});
