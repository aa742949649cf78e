// The assistant on the real program. First its page script on small saved pages in a web tab
// (a form, a long list, a covered button, frames and a shadow root), then the whole loop from
// the demo site's scripted assistant page in the dock: tabs, reading, clicking, pointing,
// scrolling, the session with the user's interrupt and its resume, a reload that shows the
// session again, and disconnecting, which takes the dock away.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { ROOT, startWorkbench } from './lib/program.mjs';
import { listenOnLoopback } from './lib/server.mjs';
import { connectedProfile, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { waitFor } from './lib/wait.mjs';

const FIXTURES = path.join(ROOT, 'tests/e2e/fixtures/agent');
const SCRIPT = fs.readFileSync(path.join(ROOT, 'page-scripts/agent-inject.js'), 'utf8');
const PAUSED = '助手已暂停（检测到你在操作页面），请先点“继续”';

/** The saved pages under /agent/, and a plain page for every other path. */
async function startFixtureServer() {
  const server = createServer((req, res) => {
    const pathname = new URL(req.url, 'http://x').pathname;
    const name = pathname.startsWith('/agent/') ? path.basename(pathname) : null;
    const file = name && path.join(FIXTURES, name);
    const html = file && fs.existsSync(file)
      ? fs.readFileSync(file)
      : `<!doctype html><meta charset="utf-8"><title>页面 ${pathname}</title><h1>页面 ${pathname}</h1>`;
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(html);
  });
  const port = await listenOnLoopback(server);
  return { port, url: (p, host = 'pages') => `http://${host}.test:${port}${p}`, close: () => new Promise((r) => server.close(r)) };
}

describe('the assistant', { timeout: 400_000 }, () => {
  const site = useDemoSite();
  let pages;
  let wb;
  let main;
  let bar;

  const inMain = (command, args = {}) => main.settle(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  const inBar = (command, args = {}) => bar.evaluate(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  const heard = () => main.evaluate(`(window.__heard || []).map((e) => e.agent)`);

  /** A web tab showing `url`, and its page once loaded. */
  async function openTab(url) {
    const id = await inBar('tabs_new');
    await inBar('tabs_navigate', { id, url });
    const page = await wb.page((t) => t.url === url, { timeout: 20_000 });
    await page.waitFor(`document.readyState === 'complete'`);
    return { id, page };
  }

  before(async () => {
    pages = await startFixtureServer();
    const profile = await connectedProfile(site.current, 'assistant');
    wb = await startWorkbench({ profile, name: 'assistant' });
    main = wb.view('main');
    bar = await wb.tabbar();
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    await main.evaluate(`window.quillbeam.listen('workbench-event', (e) => { if (e.agent) (window.__heard ||= []).push(e); })`);
  });
  afterEach(() => wb?.assertNoPageErrors());
  after(async () => {
    if (wb) {
      await wb.stop();
      wb.profile.remove();
    }
    await pages?.close();
  });

  describe('its page script on saved pages', () => {
    /** Runs one operation of the shipped script in `page`, as the host does, and returns its answer. */
    const run = (page, op, args = {}) =>
      page.evaluate(`${SCRIPT}\n;window.__qbAgentRun(${JSON.stringify({ nonce: 'test', op, args })})`);
    const byId = (read, id) => read.elements.find((e) => e.id === id);
    const find = (read, text) => read.elements.find((e) => [e.text, e.label].includes(text));

    test('a form: fields with labels and values, buttons, nothing hidden, no password', async () => {
      const { page } = await openTab(pages.url('/agent/form.html'));
      const { ok, data } = await run(page, 'read', { maxText: 6000, maxLinks: 120 });
      assert.equal(ok, true);
      assert.equal(data.title, '报价单');
      assert.match(data.text, /^# 新建报价单$/m);
      assert.match(data.text, /请填写客户信息。/);
      const fields = data.elements.filter((e) => e.kind === 'field').map(({ label, value, tag }) => ({ label, value, tag }));
      assert.deepEqual(fields, [
        { label: '客户姓名', value: '张三', tag: 'input' },
        { label: '电话', value: '', tag: 'input' },
        { label: '口令', value: '••••', tag: 'input' },
        { label: '国家', value: '越南', tag: 'select' },
        { label: '备注', value: '加急', tag: 'textarea' },
      ]);
      assert.equal(find(data, '重要客户').checked, true);
      assert.equal(find(data, '保存').kind, 'button');
      assert.equal(find(data, '稍后提交').disabled, true);
      for (const gone of ['看不见的按钮', '屏幕外的按钮', '隐藏的按钮', 'hidden-token', 'hunter2'])
        assert.ok(!JSON.stringify(data).includes(gone), `${gone} is left out`);

      // Ids stay with their elements from one reading to the next.
      const again = (await run(page, 'read', {})).data;
      assert.deepEqual(again.elements.map((e) => e.id), data.elements.map((e) => e.id));
      const disabled = await run(page, 'click_check', { id: find(data, '稍后提交').id });
      assert.deepEqual(disabled, { ok: false, error: '这个元素现在不能点（已禁用）' });
    });

    test('a read keeps to what is shown: nesting, hidden and off-screen elements, fields, links, limits', async () => {
      const { page } = await openTab(pages.url('/agent/read.html'));
      const u = (p) => pages.url(p);
      const lines = [
        '# 读页面', '第一段 加粗 斜体 文字', '换行之后', '外层', '内层 行内', '最里层', '尾巴', '甲', '乙', '乙一', '名称', '值',
        `[e1] 链接 表格里的链接 → ${u('/agent/cell')}`, '二',
        '## 看不见的', `[e2] 链接 零大小溢出的链接 → ${u('/agent/spill')}`, '[e3] 按钮 内容显示的按钮', '内容显示的文字',
        '### 表单', '姓名', '[e4] 输入 姓名 （必填）：李四', '（必填） 城市', '[e5] 输入 城市：（空）', '编号 甲', '[e6] 输入 编号 甲：7',
        '[e7] 输入 只有提示：（空）', '[e8] 输入 只有标题：（空）', '[e9] 输入 only-name：（空）', '[e10] 输入 密码：••••',
        '[e11] 输入 邮箱：a@b.test（不可用）', '[e12] 输入 多选：一, 三', '[e13] 输入 说明：第一行', '第二行',
        '[e14] 勾选 同意：未选', '同意', '[e15] 单选 单选甲：已选', '单选甲', '[e16] 勾选 自制勾选：已选',
        '[e17] 输入 编辑区：可以编辑的文字', '[e18] 按钮 组里禁用的（不可用）', '[e19] 按钮 自制按钮（不可用）', '[e20] 按钮 提交',
        '[e21] 按钮 reset', '[e22] 按钮 图标按钮', '[e23] 按钮 关闭',
        '影子里的表单', '影子里的字段', '[e24] 输入 影子里的字段：里面', '[e25] 勾选 影子勾选：已选', '影子勾选',
        '#### 链接', '句中', `[e26] 链接 行内链接 → ${u('/agent/inline')}`, '接着', '没有地址', '[e27] 链接 角色链接',
        `[e28] 链接 图片链接 → ${u('/agent/img')}`, `[e29] 链接 带标签的链接 → ${u('/agent/labelled')}`,
        `[e30] 链接 顶部 → ${u('/agent/read.html#top')}`, '图： [图：一张图] 与', '长内容', '页面底部',
        `[e31] 链接 底部链接 → ${u('/agent/bottom')}`,
      ];
      const field = (id, label, value, more = {}) => ({ id, kind: 'field', label, tag: 'input', type: 'text', value, ...more });
      const elements = [
        { id: 'e1', kind: 'link', text: '表格里的链接', href: u('/agent/cell') },
        { id: 'e2', kind: 'link', text: '零大小溢出的链接', href: u('/agent/spill') },
        { id: 'e3', kind: 'button', text: '内容显示的按钮' },
        field('e4', '姓名 （必填）', '李四'),
        field('e5', '城市', ''),
        field('e6', '编号 甲', '7'),
        field('e7', '只有提示', ''),
        field('e8', '只有标题', ''),
        field('e9', 'only-name', ''),
        field('e10', '密码', '••••', { type: 'password' }),
        field('e11', '邮箱', 'a@b.test', { type: 'email', disabled: true }),
        { id: 'e12', kind: 'field', label: '多选', tag: 'select', value: '一, 三', options: ['一', '二', '三'] },
        { id: 'e13', kind: 'field', label: '说明', tag: 'textarea', value: '第一行\n第二行' },
        { id: 'e14', kind: 'checkbox', label: '同意', checked: false },
        { id: 'e15', kind: 'radio', label: '单选甲', checked: true },
        { id: 'e16', kind: 'checkbox', label: '自制勾选', checked: true },
        { id: 'e17', kind: 'field', label: '编辑区', tag: 'div', value: '可以编辑的文字' },
        { id: 'e18', kind: 'button', text: '组里禁用的', disabled: true },
        { id: 'e19', kind: 'button', text: '自制按钮', disabled: true },
        { id: 'e20', kind: 'button', text: '提交' },
        { id: 'e21', kind: 'button', text: 'reset' },
        { id: 'e22', kind: 'button', text: '图标按钮' },
        { id: 'e23', kind: 'button', text: '关闭' },
        field('e24', '影子里的字段', '里面'),
        { id: 'e25', kind: 'checkbox', label: '影子勾选', checked: true },
        { id: 'e26', kind: 'link', text: '行内链接', href: u('/agent/inline') },
        { id: 'e27', kind: 'link', text: '角色链接' },
        { id: 'e28', kind: 'link', text: '图片链接', href: u('/agent/img') },
        { id: 'e29', kind: 'link', text: '带标签的链接', href: u('/agent/labelled') },
        { id: 'e30', kind: 'link', text: '顶部', href: u('/agent/read.html#top') },
        { id: 'e31', kind: 'link', text: '底部链接', href: u('/agent/bottom') },
      ];
      const whole = { text: lines.join('\n'), elements, truncated: false };
      const cases = [
        { y: 0, args: { maxText: 6000, maxLinks: 120 }, want: whole },
        // Scrolled down: what lies above the view still counts, what lies before the page's start still does not.
        { y: 600, args: {}, want: whole },
        // Limits: a link past the limit reads as text, and the element whose line no longer fits
        // is listed all the same (the limit of 200 characters is the least there is).
        {
          y: 0, args: { maxText: 50, maxLinks: 1 },
          want: {
            text: [...lines.slice(0, 15), '零大小溢出的链接', ...lines.slice(16, 23)].join('\n'),
            elements: [elements[0], ...elements.slice(2, 6)],
            truncated: true,
          },
        },
      ];
      const [height, view] = await page.evaluate('[document.documentElement.scrollHeight, innerHeight]');
      for (const { y, args, want } of cases) {
        await page.evaluate(`scrollTo(0, ${y})`);
        const { ok, data } = await run(page, 'read', args);
        assert.equal(ok, true);
        assert.deepEqual(data, { url: u('/agent/read.html'), title: '读页面的各种元素', ...want, scroll: { y, height, view } },
          `read at ${y} with ${JSON.stringify(args)}`);
      }
    });

    test('a long list: limits on text and links, elements below the fold count', async () => {
      const { page } = await openTab(pages.url('/agent/long-list.html'));
      const small = (await run(page, 'read', { maxText: 500, maxLinks: 10 })).data;
      assert.equal(small.truncated, true);
      assert.ok(small.text.length <= 500, `${small.text.length} characters`);
      const full = (await run(page, 'read', { maxText: 30000, maxLinks: 100 })).data;
      assert.equal(full.truncated, false);
      const links = full.elements.filter((e) => e.kind === 'link');
      assert.equal(links.length, 100);
      assert.equal(links[0].href, pages.url('/p/1'));
      assert.equal(links[99].text, '产品 100');
      assert.match(full.text, /产品 1000 说明文字第 1000 行/, 'links past the limit stay as text, below the fold too');
      // Scrolling to the last one brings it into view.
      await run(page, 'scroll_to', { id: links[99].id });
      assert.ok(await page.evaluate(`scrollY > 2000`));
      const scrolled = await run(page, 'scroll', { dy: -400 });
      assert.deepEqual(scrolled, { ok: true, data: { url: pages.url('/agent/long-list.html'), title: '产品列表' } });
    });

    test('a covered button is refused; a reachable one is clicked like a user would', async () => {
      const { page } = await openTab(pages.url('/agent/covered.html'));
      const read = (await run(page, 'read', {})).data;
      const under = await run(page, 'click_check', { id: find(read, '下面的按钮').id });
      assert.equal(under.ok, false);
      assert.match(under.error, /^这个元素被别的东西挡住了，不能点（挡住它的是“弹窗遮罩”）$/);
      assert.equal((await run(page, 'click_do', { id: find(read, '下面的按钮').id })).ok, false);
      assert.equal(await page.evaluate('document.title'), '被挡住的按钮');

      await page.evaluate(`window.__seen = []; for (const t of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'])
        document.getElementById('far').addEventListener(t, (e) => __seen.push(e.type))`);
      const far = find(read, '远处的按钮').id;
      assert.deepEqual(await run(page, 'click_check', { id: far }), { ok: true, data: { tag: 'button', text: '远处的按钮' } });
      assert.deepEqual(await run(page, 'click_do', { id: far }), { ok: true, data: null });
      await page.waitFor(`document.getElementById('count').textContent === '1'`);
      assert.deepEqual(await page.evaluate('__seen'), ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']);
      assert.equal(await page.evaluate('document.activeElement.id'), 'far', 'focused as a click would');
      assert.deepEqual((await run(page, 'click_check', { id: find(read, '下一页').id })).data.href, pages.url('/agent/form.html'));
      assert.deepEqual(await run(page, 'click_check', { id: 'e99999' }), {
        ok: false,
        error: '找不到这个元素（页面可能已经变了），请重新读页面',
      });
    });

    test('frames and shadow roots: read where reachable, clicked inside', async () => {
      const { page } = await openTab(pages.url('/agent/iframe.html'));
      await page.waitFor(`document.getElementById('same').contentDocument?.getElementById('inner') !== null`);
      const read = (await run(page, 'read', {})).data;
      assert.match(read.text, /## 框架里的标题/);
      assert.match(read.text, /影子里的文字/);
      assert.match(read.text, /读不到内容/, 'the frame of another site is named, not read');
      const inner = find(read, '框架按钮');
      assert.equal(inner.frame, '1');
      assert.ok(find(read, '影子按钮'));
      assert.equal((await run(page, 'click_do', { id: inner.id })).ok, true);
      await page.waitFor(`document.getElementById('same').contentDocument.getElementById('said').textContent === '框架里点到了'`);
      const pointed = await run(page, 'point', { id: find(read, '影子按钮').id, label: '这个按钮' });
      assert.equal(pointed.ok, true);
      assert.equal(await page.evaluate(`document.querySelector('[data-qb-agent="mark"]') !== null`), true);
    });

    test('the session banner, and only the user’s own input pauses it', async () => {
      const { page } = await openTab(pages.url('/agent/act.html'));
      await run(page, 'session', { on: true, paused: false, status: '比较价格', interruptNonce: 'n' });
      const banner = `document.querySelector('[data-qb-agent="banner"]')?.dataset.state`;
      assert.equal(await page.evaluate(banner), 'on');
      // The script's own and the page's synthetic events do not count.
      const change = (await run(page, 'read', {})).data.elements.find((e) => e.text === '改变页面');
      await run(page, 'click_do', { id: change.id });
      await page.evaluate(`document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }))`);
      await page.waitFor(`document.getElementById('state').textContent === '已经改变'`);
      assert.equal(await page.evaluate(banner), 'on');
      await page.clickAt(40, 400);
      await page.waitFor(`${banner} === 'paused'`);
      await run(page, 'session', { on: false });
      assert.equal(await page.evaluate(banner), undefined);
    });
  });

  describe('the loop from the assistant page in the dock', () => {
    let assistant;
    let tab;

    /** Types a command into the assistant page and waits for its answer: {text, error}. */
    async function ask(text) {
      const count = await assistant.evaluate(`document.querySelectorAll('#conversation .msg.bot').length`);
      await assistant.evaluate(`(() => { const i = document.getElementById('say'); i.value = ${JSON.stringify(text)};
        document.getElementById('ask').requestSubmit(); })()`);
      return assistant.waitFor(
        `document.getElementById('assistant').dataset.state === 'idle' &&
         document.querySelectorAll('#conversation .msg.bot').length > ${count} && (() => {
           const m = [...document.querySelectorAll('#conversation .msg.bot')].pop();
           return { text: m.textContent, error: m.classList.contains('error') }; })()`,
        { timeout: 40_000, what: `the answer to ${text}` },
      );
    }
    const assistantUrl = () => site.current.url('/admin/desktop/assistant');

    test('the tab bar’s assistant button opens the dock at the right edge with its events', async () => {
      tab = await openTab(pages.url('/agent/act.html'));
      await bar.click('button.assistant');
      assistant = await wb.page((t) => t.url === assistantUrl(), { timeout: 20_000 });
      await assistant.waitFor(`document.readyState === 'complete' && document.getElementById('say') !== null`);
      const snapshot = await wb.waitForSnapshot((s) => s.dock.open === true, { what: 'the dock open' });
      assert.equal(await assistant.evaluate('innerWidth'), snapshot.dock.width ?? 380);
      await waitFor(async () => (await heard()).some((e) => e.type === 'dock' && e.open === true), { what: 'the dock event' });
    });

    test('it lists the tabs, reads a page, clicks a button and a link', async () => {
      const listed = await ask('列出标签');
      assert.equal(listed.error, false);
      assert.match(listed.text, /main · 后台/);
      assert.match(listed.text, new RegExp(`▶ ${tab.id} · 助手试验页`));

      await ask(`用 ${tab.id}`);
      const read = await ask('读页面');
      assert.match(read.text, /^【助手试验页】/);
      assert.match(read.text, /\[e\d+\] 按钮 改变页面/);
      assert.match(read.text, /\[e\d+\] 链接 去报价单 →/);

      const clicked = await ask('点 改变页面');
      assert.match(clicked.text, /^点好了。现在的页面：助手试验页/);
      assert.equal(await tab.page.evaluate(`document.getElementById('state').textContent`), '已经改变');

      const followed = await ask('点 去报价单');
      assert.equal(followed.error, false, followed.text);
      assert.match(followed.text, /现在的页面：报价单\n.*\/agent\/form\.html/);
    });

    test('it navigates, points and scrolls', async () => {
      const opened = await ask(`打开 ${pages.url('/agent/act.html')}`);
      assert.match(opened.text, /^打开了。现在的页面：助手试验页/);
      tab.page = await wb.page((t) => t.url === pages.url('/agent/act.html'));
      await ask('读页面');
      assert.equal((await ask('指 改变页面 就是这个按钮')).error, false);
      await tab.page.waitFor(`document.querySelector('[data-qb-agent="mark"]') !== null`);
      const scrolled = await ask('滚动 600');
      assert.match(scrolled.text, /^滚动了 600。/);
      assert.equal(await tab.page.evaluate('Math.round(scrollY)'), 600);
      await ask('滚到 改变页面');
      await ask('指 改变页面 就是这个按钮');
    });

    test('a session: the user’s click pauses it, actions are refused, it resumes, a reload shows it again', async () => {
      assert.match((await ask('开始协助 帮你比较价格')).text, /^开始在 web-\d+ 里协助你。/);
      const banner = `document.querySelector('[data-qb-agent="banner"]')?.dataset.state`;
      await tab.page.waitFor(`${banner} === 'on'`);
      await wb.screenshot('assistant-dock-banner-marker');

      await tab.page.clickAt(300, 300);
      await tab.page.waitFor(`${banner} === 'paused'`);
      await waitFor(async () => (await heard()).some((e) => e.type === 'user_interrupt' && e.tabId === tab.id), {
        what: 'the interrupt event',
      });
      await assistant.waitFor(`document.querySelector('#conversation .msg.event')?.textContent.includes('澄澄先停下')`);
      const refused = await ask('滚动 100');
      assert.deepEqual(refused, { text: PAUSED, error: true });
      assert.equal((await ask('读页面')).error, false, 'reading goes on while paused');

      await ask('继续');
      await tab.page.waitFor(`${banner} === 'on'`);
      assert.equal((await ask('滚动 100')).error, false);

      await tab.page.evaluate('window.__beforeReload = true');
      await inBar('tabs_history', { id: tab.id, action: 'reload' });
      tab.page = await wb.page((t) => t.url === pages.url('/agent/act.html'));
      await tab.page.waitFor(`!window.__beforeReload && ${banner} === 'on'`, { timeout: 20_000, what: 'the banner after the reload' });
      await ask('结束协助');
      await tab.page.waitFor(`${banner} === undefined`);
    });

    test('in "后台" it clicks the site’s own links, on its loopback address too', async () => {
      await inBar('tabs_select', { id: 'main' });
      await ask('用 main');
      const read = await ask('读页面');
      assert.match(read.text, /链接 设置 → 工作台 →/);
      const clicked = await ask('点 设置 → 工作台');
      assert.equal(clicked.error, false, clicked.text);
      assert.match(clicked.text, /\/admin\/workbench$/);
      assert.deepEqual(await ask(`打开 ${pages.url('/agent/act.html')}`), {
        text: '“后台”标签只能打开本站页面，其他网址请在网页标签里打开',
        error: true,
      });
      await ask(`打开 ${site.current.url('/admin')}`);
      await waitForBackOffice(main, site.current);
    });

    test('closing from inside resets the page; disconnecting takes the dock away', async () => {
      await assistant.evaluate(`history.pushState(null, '', '?talked=1')`);
      assert.deepEqual(await assistant.settle(`window.quillbeam.invoke('bridge_agent_dock', { open: null })`), {
        ok: true,
        value: { open: false },
      });
      await wb.waitForSnapshot((s) => s.dock.open === false, { what: 'the dock closed' });
      await waitFor(async () => (await wb.targets()).some((t) => t.url === assistantUrl()), { what: 'the page back at its start' });

      await bar.click('button.assistant');
      await wb.waitForSnapshot((s) => s.dock.open === true, { what: 'the dock open again' });
      // Disconnecting takes "main" back to the connect screen, which may come before the reply.
      await main.evaluate(`window.quillbeam.invoke('bridge_disconnect').catch(() => {}); true`);
      await wb.waitForSnapshot((s) => s.dock.open === false, { what: 'the dock closed by disconnecting' });
      await waitFor(async () => !(await wb.targets()).some((t) => t.url.startsWith(assistantUrl())), {
        what: 'the assistant view gone',
      });
    });
  });
});
