// The WhatsApp pane on the real program, with a stand-in for WhatsApp Web over HTTPS: the back
// office places it, opens chats, types and pastes into them; the page script's unread counts
// reach the back office and the desktop's notification daemon; links leave for the system's
// browser; the pane's page can only report; and a page script that stops is noticed.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { makePng } from './lib/icon.mjs';
import { APP_ID, startWorkbench } from './lib/program.mjs';
import { connectedProfile, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { startWaStandin, trustTestCa } from './lib/wa-standin.mjs';
import { waitFor } from './lib/wait.mjs';
import { viewAt } from './lib/x11.mjs';

const execFileP = promisify(execFile);
const OUTSIDE = 'https://shop.example/';
const BAR = 36;

// ---- small helpers

/** A real PNG, as base64. */
const png = (width, height, rgb) => makePng(width, rgb, height).toString('base64');

/** The notifications the session's daemon has shown (dunst's history): [{app, title, body}]. */
async function shownNotifications() {
  const { stdout } = await execFileP('dunstctl', ['history']);
  return JSON.parse(stdout).data.flat().map((n) => ({ app: n.appname.data, title: n.summary.data, body: n.body.data }));
}

const refusal = (command) => `这个页面不能使用工作台功能“${command}”`;

describe('the WhatsApp pane', { timeout: 300_000 }, () => {
  const site = useDemoSite();
  let standin;
  let wb;
  let main; // the back office
  let wa; // the pane's page
  let webTab;

  const invoke = (command, args = {}) => main.settle(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  const waUrl = (t) => t.url.startsWith(standin.origin);
  const events = (name) => main.evaluate(`(window.__heard || []).filter((e) => e.name === ${JSON.stringify(name)}).map((e) => e.payload)`);

  before(async () => {
    standin = await startWaStandin({ outside: OUTSIDE });
    const profile = await connectedProfile(site.current, 'whatsapp');
    trustTestCa(profile);
    wb = await startWorkbench({ profile, name: 'whatsapp', env: { QUILLBEAM_WA_HOME: standin.home } });
    main = wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    await main.evaluate(`Promise.all(['wa-unread', 'wa-health'].map((name) =>
      window.quillbeam.listen(name, (payload) => (window.__heard ||= []).push({ name, payload, at: Date.now() }))))`);
  });
  afterEach(() => wb?.assertNoPageErrors());
  after(async () => {
    if (wb) {
      await wb.stop();
      wb.profile.remove();
    }
    await standin?.close();
    wb?.assertNoPageErrors();
  });

  /** Which of the back office and the pane the pointer finds at (x, y) of the window. */
  const onTop = (x, y, others = {}) => viewAt({ main, whatsapp: wa, ...others }, x, y);

  test('wa_show from the back office lays the pane over "后台" at the asked rectangle', async () => {
    assert.deepEqual(await invoke('wa_state'), { ok: true, value: null });
    assert.deepEqual(await invoke('wa_show', { bounds: { x: 300, y: 60, width: 700, height: 500 } }), { ok: true, value: null });
    wa = await wb.page(waUrl, { timeout: 20_000 });
    const shown = await wa.waitFor(`document.readyState === 'complete' && typeof window.__qbWa?.insertText === 'function' &&
      { protocol: location.protocol, title: document.title, size: [innerWidth, innerHeight] }`, { what: 'the stand-in with the page script' });
    assert.deepEqual(shown, { protocol: 'https:', title: 'WhatsApp', size: [700, 500] });
    // The corners are the pane's, just outside them the back office's.
    assert.equal(await onTop(303, BAR + 63), 'whatsapp');
    assert.equal(await onTop(996, BAR + 556), 'whatsapp');
    assert.equal(await onTop(296, BAR + 63), 'main');
    assert.equal(await onTop(303, BAR + 56), 'main');
    assert.equal(await onTop(1003, BAR + 300), 'main');
    assert.equal(await main.evaluate('typeof window.__qbWa'), 'undefined', 'the page script stays on WhatsApp Web');
    const state = await waitFor(async () => (await invoke('wa_state')).value, { what: 'a first report' });
    assert.deepEqual(state, { unread: 0, chats: true, login: false, source: 'badges', workbenchHealth: { ok: true, reason: null } });
  });

  test('the pane follows "后台" to another pane, and leaves with it', async () => {
    const bar = await wb.tabbar();
    webTab = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    const startPage = await wb.pane(0);
    // "后台" is in no pane now: neither is the pane.
    assert.equal(await onTop(320, BAR + 80, { start: startPage }), 'start');
    assert.deepEqual(await wa.evaluate('[innerWidth, innerHeight]'), [700, 500], 'off-screen, at its size');
    await bar.evaluate(`window.quillbeam.invoke('tabs_select', { id: 'main' })`);
    assert.equal(await onTop(320, BAR + 80), 'whatsapp');

    // The new tab dropped left of "后台": "后台" moves to the right pane, and the pane with it.
    const mainPane = (await wb.snapshot()).panes.find((p) => p.tab === 'main').pane;
    await bar.evaluate(`window.quillbeam.invoke('tabs_drag_start', { id: ${JSON.stringify(webTab)}, kind: 'tab' })
      .then(() => window.quillbeam.invoke('tabs_drop', { pane: ${mainPane}, zone: 'left' }))`);
    const snap = await wb.waitForSnapshot((s) => s.panes.length === 2 && s.panes[1].tab === 'main', { what: '"后台" in the right pane' });
    const [mx, my, mw] = snap.panes[1].rect;
    const width = Math.min(700, mw - 300);
    await wa.waitFor(`innerWidth === ${width} && innerHeight === 500`, { what: 'the pane cut at the edge of "后台"' });
    assert.equal(await onTop(mx + 303, my + 63), 'whatsapp');
    assert.equal(await onTop(mx + 296, my + 63), 'main');
    assert.equal(await onTop(mx - 20, my + 63, { left: await wb.pane(0) }), 'left');

    await bar.evaluate(`window.quillbeam.invoke('tabs_close', { id: ${JSON.stringify(webTab)} })`);
    await wb.waitForSnapshot((s) => s.panes.length === 1 && s.panes[0].tab === 'main', { what: 'one pane again' });
    await wa.waitFor('innerWidth === 700', { what: 'the pane at its asked size again' });
    assert.equal(await onTop(303, BAR + 63), 'whatsapp');
  });

  test('a chat opens by number, and the page script is there on the new page and after a reload', async () => {
    await wa.evaluate('window.__oldPage = true');
    assert.deepEqual(await invoke('wa_open_chat', { phone: '+86 (138) 0013-8000' }), { ok: true, value: null });
    await wa.waitFor(`!window.__oldPage && location.search === '?phone=8613800138000' &&
      document.getElementById('chat-title').textContent === '+8613800138000' && typeof window.__qbWa?.pasteImages === 'function'`,
      { what: 'the chat open, with the page script' });
    assert.deepEqual(await invoke('wa_open_chat', { phone: '12345' }), { ok: false, error: '号码不对' });

    await wa.evaluate('window.__oldPage = true');
    await invoke('wa_reload');
    await wa.waitFor(`!window.__oldPage && location.pathname === '/' && typeof window.__qbWa?.insertText === 'function'`);
    assert.deepEqual(await invoke('bridge_whatsapp_open_chat', { phone: '+8613800138000' }), { ok: true, value: null });
    await wa.waitFor(
      `location.search === '?phone=8613800138000' && typeof window.__qbWa?.insertText === 'function' && document.readyState === 'complete'`,
    );
    // A report of the new page reaches the back office.
    await wa.evaluate(`standin.setUnread('c4', 2)`);
    await waitFor(async () => (await events('wa-unread')).some((e) => e.unread === 1), { what: 'a count from the new page' });
    await wa.evaluate(`standin.setUnread('c4', 0)`);
  });

  test('text goes into the compose box so that the page’s editor has it', async () => {
    const text = '您好，这是报价：\nFOB 上海 12.5 USD/件';
    assert.deepEqual(await invoke('wa_insert_text', { text }), { ok: true, value: null });
    const typed = await wa.waitFor(`standin.compose.text.length > 0 && {
      model: standin.compose.text, shown: standin.compose.el.innerText, send: !document.getElementById('send').disabled }`);
    assert.deepEqual(typed, { model: text, shown: text, send: true });
  });

  test('two pictures and a caption are pasted into the chat', async () => {
    const images = [
      { base64: png(64, 48, [220, 40, 40]), name: '样品-红.png' },
      { base64: png(32, 32, [40, 80, 220]), name: 'blue.png' },
    ];
    assert.deepEqual(await invoke('wa_paste_images', { images, caption: '两款样品，请看' }), { ok: true, value: null });
    const pasted = await wa.waitFor(`standin.attached.length === 2 && standin.attached.every((a) => a.width > 0) &&
      standin.caption.text && { attached: standin.attached, caption: standin.caption.text,
        shown: !document.getElementById('media-preview').hidden }`, { what: 'the preview with both pictures' });
    assert.deepEqual(pasted, {
      attached: [
        { name: '样品-红.png', type: 'image/png', size: Buffer.from(images[0].base64, 'base64').length, width: 64, height: 48 },
        { name: 'blue.png', type: 'image/png', size: Buffer.from(images[1].base64, 'base64').length, width: 32, height: 32 },
      ],
      caption: '两款样品，请看',
      shown: true,
    });
    assert.deepEqual(await invoke('wa_paste_images', { images: Array(10).fill(images[1]) }), { ok: false, error: '一次放 1–9 张图' });
    const file = await wb.screenshot('whatsapp-pane-open');
    assert.ok(fs.statSync(file).size > 10_000, 'a picture of the screen');
  });

  test('a rising unread count reaches the back office and the notification daemon', async () => {
    // The pane closed: the user is not looking at it.
    assert.deepEqual(await invoke('wa_hide'), { ok: true, value: null });
    const before = (await events('wa-unread')).length;
    await wa.evaluate(`standin.setUnread('c1', 3); standin.setUnread('c2', 1)`);
    await waitFor(async () => (await events('wa-unread')).slice(before).some((e) => e.unread === 2), { what: '"wa-unread" with 2' });
    const shown = await waitFor(
      async () => (await shownNotifications()).find((n) => n.body === 'WhatsApp 有 2 条未读消息'),
      { what: 'the notification in the daemon', timeout: 15_000 },
    );
    assert.deepEqual(shown, { app: '翠屿引擎工作台', title: 'WhatsApp', body: 'WhatsApp 有 2 条未读消息' });
    assert.equal((await invoke('wa_state')).value.unread, 2);
  });

  test('a link in the pane to an outside page goes to the system browser', async () => {
    await invoke('wa_show', { bounds: [300, 60, 700, 500] });
    await wa.evaluate(`document.getElementById('media-preview').hidden = true`);
    const tabs = (await wb.snapshot()).tabs.length;
    await wa.click('#outside');
    await waitFor(() => wb.profile.openedExternally().includes(`${OUTSIDE}outside`), { what: 'the link handed to the system' });
    await wa.click('#outside-blank');
    await waitFor(() => wb.profile.openedExternally().includes(`${OUTSIDE}outside-blank`), { what: 'the new-window link handed over' });
    assert.equal(await wa.evaluate('location.origin'), standin.origin, 'the pane stays on WhatsApp');
    assert.equal((await wb.snapshot()).tabs.length, tabs, 'no tab opened');
    // Opening a window by script alone opens nothing.
    await wa.evaluate(`void window.open(${JSON.stringify(`${OUTSIDE}by-script`)})`);
    await wa.click('#outside');
    await waitFor(() => wb.profile.openedExternally().filter((u) => u === `${OUTSIDE}outside`).length === 2);
    assert.ok(!wb.profile.openedExternally().includes(`${OUTSIDE}by-script`));
  });

  test('the pane’s page may report and nothing else', async () => {
    const calls = [
      ['wa_show', { bounds: [0, 0, 100, 100] }],
      ['wa_state', {}],
      ['bridge_info', {}],
      ['bridge_call', { method: 'GET', path: '/tasks' }],
      ['bridge_open_external', { url: OUTSIDE }],
      ['tabs_state', {}],
      ['app_info', {}],
    ];
    const results = [];
    for (const [command, args] of calls) {
      const r = await wa.settle(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
      results.push([command, r.ok ? 'ok' : r.error]);
    }
    assert.deepEqual(results, calls.map(([command]) => [command, refusal(command)]));
    assert.deepEqual(await wa.settle(`window.quillbeam.listen('wa-unread', () => {})`), { ok: false, error: '这个页面不能接收工作台的通知' });
    assert.deepEqual(await wa.settle(`window.quillbeam.invoke('wa_report', { payload: { unread: 2, chats: true } })`), { ok: true, value: null });
  });

  test('a page script that loses the chat list, or stops, is noticed by the back office', async () => {
    const log = path.join(wb.profile.dir, 'state', APP_ID, 'logs', 'workbench.log');
    const health = async () => (await events('wa-health')).at(-1);

    let from = Date.now();
    await wa.evaluate('standin.breakChatList()');
    const blind = await waitFor(async () => (await health())?.ok === false && (await health()), { timeout: 25_000, what: 'wa-health' });
    assert.deepEqual(blind, { ok: false, reason: 'no-chat-list' });
    const blindAfter = Date.now() - from;
    assert.ok(blindAfter <= 19_000, `told after ${blindAfter} ms (15 s without the list, checked every second)`);
    assert.deepEqual((await invoke('wa_state')).value.workbenchHealth, blind);

    await wa.evaluate('window.__oldPage = true');
    await invoke('wa_reload');
    // Loaded, with the page script's heartbeat running (it starts with the document's content).
    await wa.waitFor(`!window.__oldPage && document.readyState === 'complete' && typeof window.__qbWa?.insertText === 'function'`);
    await waitFor(async () => (await health())?.ok === true, { what: 'healthy again after the reload' });

    from = Date.now();
    await wa.evaluate('standin.stopTimers()');
    const silent = await waitFor(async () => (await health())?.ok === false && (await health()), { timeout: 20_000, what: 'wa-health' });
    assert.deepEqual(silent, { ok: false, reason: 'silent' });
    const silentAfter = Date.now() - from;
    assert.ok(silentAfter <= 14_000, `told after ${silentAfter} ms (10 s without a report, checked every second)`);
    const text = fs.readFileSync(log, 'utf8');
    assert.match(text, /WhatsApp 页面上找不到对话列表/);
    assert.match(text, /WhatsApp 页面脚本已超过 10 秒没有回报/);
  });
});
