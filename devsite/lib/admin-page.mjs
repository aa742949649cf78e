// The back office's main page. Inside the workbench it drives the page bridge
// (window.quillbeam); in a plain browser it says so and offers nothing local.
import fs from 'node:fs';
import { escapeHtml } from './http.mjs';
import { page } from './layout.mjs';

const CLIENT = fs.readFileSync(new URL('./admin-client.js', import.meta.url), 'utf8');

export function adminPage({ user, otherBase }) {
  const other = `${otherBase.replace(/\/+$/, '')}/outside`;
  return page({
    title: '后台首页',
    user,
    body: `<section class="card" data-testid="bridge">
  <h2>工作台</h2>
  <p id="bridge-status" data-testid="bridge-status" data-state="checking">正在检查…</p>
  <pre id="bridge-info" data-testid="bridge-info" hidden></pre>
</section>
<section class="card" data-testid="tasks">
  <h2>本机任务</h2>
  <form class="row" id="task-form">
    <select id="task-kind" data-testid="task-kind">
      <option value="sync">同步</option><option value="folder">文件夹上款</option><option value="excel">表格处理</option><option value="collect">采集</option>
    </select>
    <input id="task-title" data-testid="task-title" value="示例任务" style="flex:1">
    <button class="primary" type="submit" id="task-add" data-testid="task-add">添加任务</button>
  </form>
  <div class="row" style="margin-top:10px">
    <button id="tasks-refresh" data-testid="tasks-refresh">刷新</button>
    <button id="tasks-pause-all" data-testid="tasks-pause-all">全部暂停</button>
    <button id="tasks-resume-all" data-testid="tasks-resume-all">全部继续</button>
    <span class="muted">共 <span id="task-count" data-testid="task-count">0</span> 个任务</span>
  </div>
  <ul class="list" id="task-list" data-testid="task-list"></ul>
</section>
<section class="card" data-testid="local">
  <h2>本机功能</h2>
  <div class="row">
    <button id="pick-file" data-testid="pick-file">选择文件</button>
    <button id="pick-folder" data-testid="pick-folder">选择文件夹</button>
    <button id="save-file" data-testid="save-file">另存为…</button>
    <button id="notify" data-testid="notify">发一条桌面通知</button>
  </div>
  <div class="row" style="margin-top:10px">
    <input id="open-url" data-testid="open-url" value="${escapeHtml(other)}" style="flex:1">
    <button id="tab-open" data-testid="tab-open">在新标签打开</button>
    <button id="open-external" data-testid="open-external">用浏览器打开</button>
  </div>
  <p id="last-result" data-testid="last-result" class="muted">还没有调用</p>
  <ol id="call-log" data-testid="call-log" class="muted" style="margin:6px 0 0;padding-left:20px"></ol>
</section>
<section class="card" data-testid="events">
  <h2>工作台通知</h2>
  <p class="muted">收到 <span id="event-count" data-testid="event-count">0</span> 条</p>
  <pre id="last-event" data-testid="last-event" hidden></pre>
</section>
<section class="card" data-testid="links">
  <h2>链接</h2>
  <ul>
    <li><a id="link-other" data-testid="link-other" href="${escapeHtml(other)}">另一个网站</a></li>
    <li><a id="link-blank" data-testid="link-blank" href="${escapeHtml(other)}?from=blank" target="_blank">在新窗口打开另一个网站</a></li>
    <li><a id="link-site-blank" data-testid="link-site-blank" href="/admin/workbench" target="_blank">在新窗口打开本站设置页</a></li>
    <li><a id="link-linkedin" data-testid="link-linkedin" href="https://www.linkedin.com/in/quillbeam-demo">领英资料</a></li>
  </ul>
</section>`,
    script: CLIENT,
  });
}
