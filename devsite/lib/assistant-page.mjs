// The assistant page (澄澄助手) shown in the workbench's dock. The real assistant talks with a
// language model; this demo is a scripted one: its conversation box takes plain commands and
// carries them out through the workbench's assistant commands, so the whole loop can be tried
// by hand and in tests.
import fs from 'node:fs';
import { page } from './layout.mjs';

const CLIENT = fs.readFileSync(new URL('./assistant-client.js', import.meta.url), 'utf8');

const STYLE = `<style>
main { margin:0; padding:0; max-width:none; gap:0; }
header { display:none; }
#assistant { display:flex; flex-direction:column; height:100vh; border-radius:0; border:0; padding:14px 14px 10px; }
#conversation { flex:1; overflow:auto; display:flex; flex-direction:column; gap:8px; padding:4px 2px 10px; }
.msg { border-radius:10px; padding:7px 10px; font-size:13px; white-space:pre-wrap; word-break:break-word; max-width:92%; }
.msg.user { align-self:flex-end; background:var(--accent); color:#fff; }
.msg.bot { align-self:flex-start; background:#f0f3f2; }
.msg.bot.error { background:var(--danger-soft); color:var(--danger); }
.msg.event { align-self:center; background:#fff4e6; color:#7a3e00; font-size:12px; }
#ask { display:flex; gap:6px; }
#say { flex:1; }
.help { font-size:12px; color:var(--muted); margin:0 0 8px; }
</style>`;

export function assistantPage({ user }) {
  return page({
    title: '澄澄助手',
    user,
    body: `${STYLE}<section class="card" id="assistant" data-testid="assistant" data-state="idle">
  <h2>澄澄助手</h2>
  <p class="help">可以说：列出标签 · 用 &lt;标签&gt; · 读页面 · 点 &lt;编号或文字&gt; · 指 &lt;编号或文字&gt; [说明] · 滚动 &lt;距离&gt; · 滚到 &lt;编号或文字&gt; · 打开 &lt;地址&gt; · 开始协助 [说明] · 继续 · 结束协助</p>
  <div id="conversation" data-testid="conversation" aria-live="polite"></div>
  <form id="ask" data-testid="ask">
    <input id="say" data-testid="say" autocomplete="off" placeholder="告诉澄澄要做什么">
    <button class="primary" type="submit" id="send" data-testid="send">发送</button>
  </form>
</section>`,
    script: CLIENT,
  });
}
