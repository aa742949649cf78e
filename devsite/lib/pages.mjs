// The demo back office's plain pages: login, workbench settings, assistant, and a page that
// stands for "some other web site".
import { escapeHtml } from './http.mjs';
import { page } from './layout.mjs';

export function loginPage({ next, error, username = '' }) {
  return page({
    title: '登录后台',
    body: `<section class="card" style="max-width:380px;margin:40px auto;width:100%">
  <h2>登录后台</h2>
  ${error ? `<p class="error" id="login-error" data-testid="login-error">${escapeHtml(error)}</p>` : ''}
  <form method="post" action="/admin/login" id="login-form" style="display:grid;gap:12px">
    <input type="hidden" name="next" value="${escapeHtml(next)}">
    <label>账号<br><input name="username" id="login-username" data-testid="login-username" autocomplete="username" value="${escapeHtml(username)}" style="width:100%"></label>
    <label>密码<br><input name="password" id="login-password" data-testid="login-password" type="password" autocomplete="current-password" style="width:100%"></label>
    <button class="primary" type="submit" id="login-submit" data-testid="login-submit">登录</button>
  </form>
</section>`,
  });
}

export function workbenchPage({ user, devices }) {
  const rows = devices.length
    ? devices
        .map(
          (d) => `<li data-testid="device" data-device-id="${escapeHtml(d.id)}" data-revoked="${d.revoked}">
      <span class="grow"><b>${escapeHtml(d.name)}</b> <span class="muted">${escapeHtml(d.platform)} · v${escapeHtml(d.appVersion)} · 连接于 ${escapeHtml(d.connectedAt)} · 最近使用 ${escapeHtml(d.lastUsedAt)}</span></span>
      ${d.revoked ? '<span class="muted">已作废</span>' : `<form method="post" action="/admin/workbench/devices/${encodeURIComponent(d.id)}/revoke"><button type="submit" data-testid="device-revoke">作废</button></form>`}
    </li>`,
        )
        .join('')
    : '<li class="muted" data-testid="device-none">还没有连接过电脑</li>';
  return page({
    title: '设置 · 工作台',
    user,
    body: `<section class="card">
  <h2>连接工作台</h2>
  <p>在这台电脑上装好“翠屿引擎工作台”后，点下面的按钮。浏览器问要不要打开工作台时点“打开”，再在工作台里确认。</p>
  <div class="row"><button class="primary" id="connect-workbench" data-testid="connect-workbench">连接工作台</button>
  <span class="muted">连接码 10 分钟内有效，只能用一次。</span></div>
  <p class="error" id="connect-error" data-testid="connect-error" hidden></p>
  <div id="connect-result" data-testid="connect-result" hidden>
    <p>连接码：<b id="connect-code" data-testid="connect-code"></b></p>
    <p class="muted">如果工作台没有自己打开，请点这个链接：<a id="connect-link" data-testid="connect-link" href="#"></a></p>
  </div>
</section>
<section class="card" id="workbench-settings" data-testid="workbench-settings">
  <h2>网页右键菜单</h2>
  <p class="muted" id="settings-note" data-testid="settings-note">在工作台里打开这一页，可以改这台电脑上的工作台怎样处理网页的右键菜单。</p>
  <div class="row"><label for="setting-search-site">选中文字后用</label>
  <select id="setting-search-site" data-testid="setting-search-site" disabled>
    <option value="baidu">百度</option><option value="bing">必应</option><option value="sogou">搜狗</option><option value="google">Google</option>
  </select><span>搜索</span></div>
  <div class="row"><label><input type="checkbox" id="setting-dev-tools" data-testid="setting-dev-tools" disabled> 开发者工具</label>
  <span class="muted">右键菜单里多一项“检查”，打开网页的开发者工具</span></div>
</section>
<section class="card" id="this-computer" data-testid="this-computer" hidden>
  <h2>这台电脑上的工作台</h2>
  <ul class="list" id="desktop-notes" data-testid="desktop-notes"></ul>
</section>
<section class="card">
  <h2>已连接的电脑</h2>
  <p class="muted">作废以后，那台电脑上的工作台就不能再进入后台，需要重新连接。</p>
  <ul class="list" id="device-list" data-testid="device-list">${rows}</ul>
</section>`,
    script: `
// Inside the workbench the settings card reads and changes its settings through the bridge.
(() => {
  const host = window.quillbeam;
  const site = document.getElementById('setting-search-site');
  const tools = document.getElementById('setting-dev-tools');
  const note = document.getElementById('settings-note');
  if (!host) return;
  const problem = (err) => {
    note.textContent = typeof err === 'string' ? err : (err && err.message) || '没能读取工作台设置';
    note.className = 'error';
  };
  const show = (settings) => {
    site.value = ['baidu', 'bing', 'sogou', 'google'].includes(settings.searchSite) ? settings.searchSite : 'baidu';
    tools.checked = settings.devTools === true;
    site.disabled = tools.disabled = false;
    note.textContent = '这些设置只改这台电脑上的工作台。';
    note.className = 'muted';
  };
  const save = (patch) => host.invoke('bridge_settings', { patch }).then(show, problem);
  host.invoke('bridge_settings', { patch: null }).then(show, problem);
  host.listen('workbench-settings', show).catch(() => {});
  site.addEventListener('change', () => save({ searchSite: site.value }));
  tools.addEventListener('change', () => save({ devTools: tools.checked }));
})();
// Opened in the workbench: its global hot key, and what it lacks on this computer and why.
if (window.quillbeam) {
  window.quillbeam.invoke('bridge_info').then((info) => {
    const desktop = info.desktop || {};
    const list = document.getElementById('desktop-notes');
    const item = (id, title, note) => {
      const li = document.createElement('li');
      li.dataset.testid = id;
      const text = document.createElement('span');
      text.className = 'grow';
      const heading = document.createElement('b');
      heading.textContent = title;
      text.append(heading);
      if (note) {
        const line = document.createElement('div');
        line.className = 'muted';
        line.textContent = note;
        text.append(line);
      }
      li.append(text);
      list.append(li);
    };
    item('desktop-hotkey', desktop.hotKey ? '全局快捷键：' + (desktop.hotKeyTrigger || '有') : '全局快捷键：没有', desktop.hotKeyNote);
    if (desktop.tray === false) item('desktop-tray', '系统托盘：没有', desktop.trayNote);
    if (desktop.updates === false) item('desktop-updates', '自动更新：关闭', desktop.updatesNote);
    document.getElementById('this-computer').hidden = false;
  }, () => {});
}
document.getElementById('connect-workbench').addEventListener('click', async (e) => {
  const button = e.currentTarget;
  const error = document.getElementById('connect-error');
  button.disabled = true;
  error.hidden = true;
  try {
    const res = await fetch('/admin/workbench/code', { method: 'POST', headers: { Accept: 'application/json' } });
    const reply = await res.json().catch(() => ({}));
    if (!res.ok) throw new Error(reply.error || '没能生成连接码，请刷新页面再试');
    document.getElementById('connect-code').textContent = reply.code;
    const link = document.getElementById('connect-link');
    link.textContent = reply.link;
    link.href = reply.link;
    document.getElementById('connect-result').hidden = false;
    location.href = reply.link;
  } catch (err) {
    error.textContent = err.message || '出错了，请重试';
    error.hidden = false;
  } finally {
    button.disabled = false;
  }
});`,
  });
}

export function outsidePage({ url }) {
  return page({
    title: '另一个网站',
    body: `<section class="card" data-testid="outside">
  <h2>这是另一个网站</h2>
  <p>这个页面不属于后台，用来检验工作台怎样打开外部链接。</p>
  <p class="muted" id="outside-url" data-testid="outside-url">${escapeHtml(url)}</p>
</section>`,
  });
}

export function homePage() {
  return page({
    title: '翠屿示例网站',
    body: `<section class="card"><h2>翠屿示例网站</h2><p><a class="button primary" href="/admin" data-testid="home-admin">进入后台</a></p>
<p><a href="/outside" data-testid="home-outside">另一个页面</a></p></section>`,
  });
}

export function messagePage({ title, message, status = 'error', user }) {
  return page({
    title,
    user,
    body: `<section class="card" data-testid="message"><h2>${escapeHtml(title)}</h2><p class="${status}" id="message" data-testid="message-text">${escapeHtml(message)}</p>
<p><a href="/admin/login">去登录</a></p></section>`,
  });
}
