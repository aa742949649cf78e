// Page dialogs drawn in the tab's pane (alert, confirm, prompt, the leave-page question) and a
// site's sign-in (Basic, Digest), on the real program with a test web of this file's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { listenOnLoopback } from './lib/server.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const USER = 'ann';
const PASSWORD = 'right-horse';
const REALM = 'sample-room'; // header values are Latin-1: a realm in Chinese would arrive garbled anyway

function html(title, body, script = '') {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head>
<body style="font:16px sans-serif;margin:24px"><h1>${title}</h1>${body}<script>${script}</script></body></html>`;
}

const md5 = (text) => createHash('md5').update(text).digest('hex');

/** Basic and Digest sign-in routes and plain pages; each route answers on every *.test name. */
async function startDialogServer() {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const auth = req.headers.authorization ?? '';
    const send = (status, body, headers = {}) => {
      res.writeHead(status, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store', ...headers });
      res.end(body);
    };
    if (path === '/favicon.ico') return send(404, '');
    if (path === '/basic') {
      const given = auth.startsWith('Basic ') ? Buffer.from(auth.slice(6), 'base64').toString() : '';
      if (given === `${USER}:${PASSWORD}`) return send(200, html('已登录', '<p id="in">欢迎 basic</p>'));
      return send(401, html('需要登录', '<p id="denied">服务器：没有登录</p>'), {
        'www-authenticate': `Basic realm="${REALM}", charset="UTF-8"`,
      });
    }
    if (path === '/digest') {
      const realm = 'digest-room';
      const fields = Object.fromEntries([...auth.matchAll(/(\w+)="?([^",]*)"?/g)].map((m) => [m[1], m[2]]));
      if (auth.startsWith('Digest ') && fields.username === USER) {
        const ha1 = md5(`${USER}:${realm}:${PASSWORD}`);
        const ha2 = md5(`${req.method}:${fields.uri}`);
        const expected = md5(`${ha1}:${fields.nonce}:${fields.nc}:${fields.cnonce}:${fields.qop}:${ha2}`);
        if (fields.response === expected) return send(200, html('已登录', '<p id="in">欢迎 digest</p>'));
      }
      return send(401, html('需要登录', '<p id="denied">服务器：没有登录</p>'), {
        'www-authenticate': `Digest realm="${realm}", qop="auth", nonce="${md5(String(Math.random()))}", algorithm=MD5`,
      });
    }
    const title = { '/': '首页', '/form': '草稿页' }[path] ?? path;
    // A page with unsaved work asks before it goes (the engine only asks once the person
    // has used the page).
    const script = path === '/form' ? `addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });` : '';
    send(200, html(title, '<textarea id="draft" style="width:300px;height:80px"></textarea><p><a id="next" href="/">首页</a></p>', script));
  });
  const port = await listenOnLoopback(server);
  return {
    url: (site, p = '/') => `http://${site}.test:${port}${p}`,
    close: () => new Promise((resolve) => (server.closeAllConnections?.(), server.close(() => resolve()))),
  };
}

describe('page dialogs', { timeout: 240_000 }, () => {
  let web;
  before(async () => {
    web = await startDialogServer();
  });
  after(async () => web?.close());
  const run = useWorkbench({ name: 'dialogs' });

  const tabOf = (snap, id) => snap.tabs.find((t) => t.id === id);
  const bar = () => run.wb.tabbar();
  const invoke = async (command, args) =>
    (await bar()).evaluate(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);

  /** Opens `url` in a new tab through the host; the tab's id and its attached page. */
  async function openTab(url) {
    const id = await invoke('tabs_new', {});
    await invoke('tabs_navigate', { id, url });
    const page = await run.wb.page(url);
    await page.waitFor(`document.readyState === 'complete'`);
    await run.wb.waitForSnapshot((s) => tabOf(s, id)?.loading === false, { what: `${id} loaded` });
    return { id, page };
  }

  /** Waits for the tab's dialog of `kind`; returns it. */
  async function dialogOf(id, kind) {
    const snap = await run.wb.waitForSnapshot((s) => tabOf(s, id)?.dialog?.kind === kind, { what: `a ${kind} in ${id}` });
    return tabOf(snap, id).dialog;
  }

  /** The card in pane 0, once drawn. */
  async function card() {
    const pane = await run.wb.pane(0);
    // Drawn and done fading in (the pictures show it as the person sees it).
    await pane.waitFor(
      `!!document.querySelector('[role=alertdialog]') && document.querySelector('[role=alertdialog]').closest('.band').getAnimations({ subtree: true }).every((a) => a.playState === 'finished')`,
    );
    return pane;
  }

  async function timed(page) {
    const started = performance.now();
    await page.evaluate('1');
    return performance.now() - started;
  }

  let other; // a tab of another site, which keeps answering

  test('an alert holds only its tab: the tab bar and another tab answer, no stuck mark, Enter answers it', async () => {
    other = await openTab(web.url('calm', '/'));
    const { id, page } = await openTab(web.url('alerts', '/'));
    await page.evaluate(`setTimeout(() => { alert('第一条消息'); window.__after = 'answered'; }, 0); 0`);
    const dialog = await dialogOf(id, 'alert');
    assert.equal(dialog.origin, `alerts.test:${new URL(web.url('alerts')).port}`);
    assert.equal(dialog.message, '第一条消息');
    const pane = await card();
    assert.match(await pane.evaluate(`document.querySelector('[role=alertdialog]').textContent`), /alerts\.test.*显示：.*第一条消息/s);
    await run.wb.screenshot('dialogs-alert-light');

    // Meanwhile the window thread serves everything else.
    const times = [];
    for (let i = 0; i < 5; i++) times.push(await timed(await bar()), await timed(other.page));
    times.sort((a, b) => a - b);
    console.log(`evaluate round trips during the alert (ms): ${times.map((t) => t.toFixed(1)).join(' ')}`);
    assert.ok(times[times.length - 1] < 100, `every answer within 100 ms: ${times.join(', ')}`);
    await invoke('tabs_select', { id: other.id });
    await run.wb.waitForSnapshot((s) => s.panes[0].tab === other.id, { what: 'the other tab shown' });
    await invoke('tabs_select', { id });

    // The page waiting on its own dialog is not marked as stuck, however long it waits.
    const until = Date.now() + 10_000;
    while (Date.now() < until) {
      const snap = await run.wb.snapshot();
      assert.equal(tabOf(snap, id).trouble ?? null, null, 'no stuck mark while the page waits on its dialog');
      await new Promise((r) => setTimeout(r, 500));
    }

    await (await card()).press('Enter');
    await page.waitFor(`window.__after === 'answered'`);
    await run.wb.waitForSnapshot((s) => !tabOf(s, id).dialog && !tabOf(s, id).trouble, { what: 'the card gone' });
  });

  test('confirm and prompt answers reach the page; a site asking in a loop can be silenced', async () => {
    const { id, page } = await openTab(web.url('asks', '/'));
    await page.evaluate(`setTimeout(() => { window.__c = confirm('删除这条？'); }, 0); 0`);
    await dialogOf(id, 'confirm');
    await (await card()).press('Escape');
    await page.waitFor(`window.__c === false`);

    await page.evaluate(`setTimeout(() => { window.__p = prompt('你的名字？', '小王'); }, 0); 0`);
    const prompt = await dialogOf(id, 'prompt');
    assert.equal(prompt.defaultText, '小王');
    assert.equal(prompt.silence, true, 'a second dialog of the site within moments offers silence');
    const pane = await card();
    await pane.waitFor(`document.activeElement?.getAttribute('aria-label') === '输入'`);
    await run.wb.screenshot('dialogs-prompt-light');
    await pane.insertText('老李'); // replaces the selected default
    await pane.click('input[type=checkbox]');
    await pane.click('button.ok');
    await page.waitFor(`window.__p === '老李'`);

    // Silenced: answered at once (confirm: no) without a card.
    assert.equal(await page.evaluate(`confirm('又来了')`), false);
    assert.equal(await page.evaluate(`prompt('再来')`), null);
    assert.equal(tabOf(await run.wb.snapshot(), id).dialog, null);
    await invoke('tabs_close', { id });
    await run.wb.waitForSnapshot((s) => !tabOf(s, id), { what: 'the tab closed' });
  });

  test('closing a tab with unsaved work asks: "留下" keeps it, "离开" closes it; a cancelled navigation stops loading', async () => {
    const address = web.url('drafts', '/form');
    const { id, page } = await openTab(address);
    // The engine asks only on a page the person has used.
    await page.click('#draft');
    await page.insertText('没保存的草稿');

    await invoke('tabs_close', { id });
    await dialogOf(id, 'leave');
    const pane = await card();
    await run.wb.screenshot('dialogs-leave-light');
    await pane.click('button.cancel'); // 留下
    await run.wb.waitForSnapshot((s) => tabOf(s, id) && !tabOf(s, id).dialog, { what: 'the card gone' });
    assert.equal(await page.evaluate(`document.querySelector('#draft').value`), '没保存的草稿');

    // Going elsewhere asks too; staying leaves the tab at its page, not loading.
    await invoke('tabs_navigate', { id, url: web.url('elsewhere', '/') });
    await dialogOf(id, 'leave');
    await (await card()).press('Escape');
    const stayed = await run.wb.waitForSnapshot((s) => !tabOf(s, id).dialog && !tabOf(s, id).loading, { what: 'not loading' });
    assert.equal(tabOf(stayed, id).url, address);

    // A link the person clicks asks as well; "离开" follows it.
    await page.click('#next');
    await dialogOf(id, 'leave');
    await (await card()).click('button.ok');
    await run.wb.waitForSnapshot((s) => tabOf(s, id).url === web.url('drafts', '/') && !tabOf(s, id).loading, {
      what: 'the link followed',
    });

    // Back on a page with unsaved work, closing asks again: "离开" closes the tab.
    await invoke('tabs_history', { id, action: 'back' });
    const form = await run.wb.page(address);
    await form.waitFor(`document.readyState === 'complete'`);
    await form.click('#draft');
    await form.insertText('又一份草稿');
    await invoke('tabs_close', { id });
    await dialogOf(id, 'leave');
    await (await card()).click('button.ok'); // 离开
    await run.wb.waitForSnapshot((s) => !tabOf(s, id), { what: 'the tab closed' });
  });

  for (const scheme of ['basic', 'digest']) {
    test(`${scheme} sign-in: a wrong password asks again, the right one signs in, cancel shows the server's page`, async () => {
      const id = await invoke('tabs_new', {});
      const address = web.url(`${scheme}-login`, `/${scheme}`);
      await invoke('tabs_navigate', { id, url: address });
      const asked = await dialogOf(id, 'signin');
      assert.equal(asked.retry, false);
      if (scheme === 'basic') assert.equal(asked.message, REALM);
      const pane = await card();
      if (scheme === 'basic') await run.wb.screenshot('dialogs-signin-light');
      const signIn = async (password) => {
        await pane.waitFor(`document.activeElement?.tagName === 'INPUT'`);
        await pane.evaluate(`(() => {
          const [user, password] = document.querySelectorAll('[role=alertdialog] input:not([type=checkbox])');
          for (const [input, value] of [[user, ${JSON.stringify(USER)}], [password, ${JSON.stringify(password)}]]) {
            input.value = value; input.dispatchEvent(new Event('input', { bubbles: true }));
          }
        })()`);
        await pane.press('Enter');
      };
      await signIn('wrong');
      const again = await run.wb.waitForSnapshot((s) => tabOf(s, id)?.dialog?.retry === true, { what: 'asked again' });
      assert.equal(tabOf(again, id).dialog.defaultText, USER);
      await signIn(PASSWORD);
      const page = await run.wb.page(address);
      await page.waitFor(`document.querySelector('#in')?.textContent === '欢迎 ${scheme}'`);

      // A fresh site: cancel shows what the server sent with its 401.
      const denied = web.url(`${scheme}-cancel`, `/${scheme}`);
      await invoke('tabs_navigate', { id, url: denied });
      await dialogOf(id, 'signin');
      await (await card()).press('Escape');
      const deniedPage = await run.wb.page(denied);
      await deniedPage.waitFor(`document.querySelector('#denied')?.textContent === '服务器：没有登录'`);
      assert.equal(tabOf(await run.wb.snapshot(), id).dialog, null);
    });
  }

  test('the cards in the dark theme', async () => {
    await invoke('bridge_settings', { patch: { theme: 'dark' } });
    const { id, page } = await openTab(web.url('darkly', '/'));
    await page.evaluate(`setTimeout(() => { window.__c = confirm('暗色下的确认'); }, 0); 0`);
    await dialogOf(id, 'confirm');
    await card();
    await waitFor(async () => (await run.wb.pane(0)).evaluate(`document.documentElement.dataset.theme === 'dark'`), { what: 'dark strip' });
    await run.wb.screenshot('dialogs-confirm-dark');
    await (await card()).press('Enter');
    await page.waitFor(`window.__c === true`);
  });
});
