// The back office's page for collection ("采集") and prospecting ("AI 拓客") jobs. The jobs run
// in the sidecar, which opens the workbench's collector or prospector tab for each.
import fs from 'node:fs';
import { page } from './layout.mjs';

const CLIENT = fs.readFileSync(new URL('./collect-client.js', import.meta.url), 'utf8');

export function collectPage({ user }) {
  return page({
    title: '采集与拓客',
    user,
    body: `<section class="card" data-testid="collect">
  <h2>采集货源</h2>
  <form class="row" id="collect-form">
    <input id="collect-url" data-testid="collect-url" placeholder="商品网址" style="flex:1">
    <input id="collect-rules" data-testid="collect-rules" placeholder='规则（JSON，可不填）' style="flex:1">
    <label class="muted"><input type="checkbox" id="collect-quiet" data-testid="collect-quiet">在后台采集</label>
    <button class="primary" type="submit" data-testid="collect-add">采集</button>
  </form>
  <ul class="list" id="collect-list" data-testid="collect-list"></ul>
</section>
<section class="card" data-testid="prospect">
  <h2>AI 拓客</h2>
  <form class="row" id="prospect-form">
    <input id="prospect-url" data-testid="prospect-url" placeholder="搜索或名录网址" style="flex:1">
    <input id="prospect-rules" data-testid="prospect-rules" placeholder='规则（JSON）' style="flex:1">
    <input id="prospect-pages" data-testid="prospect-pages" type="number" min="1" value="1" style="width:70px">
    <button class="primary" type="submit" data-testid="prospect-add">开始拓客</button>
  </form>
  <div class="row" style="margin-top:10px">
    <input id="login-url" data-testid="login-url" placeholder="登录页网址" style="flex:1">
    <button id="login-open" data-testid="login-open">在拓客标签登录</button>
    <button id="prospect-show" data-testid="prospect-show">显示拓客标签</button>
  </div>
  <ul class="list" id="prospect-list" data-testid="prospect-list"></ul>
</section>
<section class="card" data-testid="collect-links">
  <h2>链接</h2>
  <ul>
    <li><a id="link-signin" href="https://accounts.google.com/ServiceLogin?continue=https%3A%2F%2Fmail.google.com%2F">用谷歌账号登录</a></li>
    <li><a id="link-linkedin" href="https://www.linkedin.com/company/quillbeam-demo">公司领英页</a></li>
    <li><a id="link-local" href="http://localhost:9/">本机地址</a></li>
  </ul>
</section>
<p id="last-result" data-testid="last-result" class="muted">还没有调用</p>`,
    script: CLIENT,
  });
}
