// The shared frame of every page of the demo back office.
import { escapeHtml } from './http.mjs';

const CSS = `
:root { --bg:#f4f6f5; --card:#fff; --text:#1d2b26; --muted:#66756f; --accent:#1f8a68; --accent-soft:#e3f3ed;
  --danger:#b3261e; --danger-soft:#fdecea; --line:#dfe5e2; }
* { box-sizing:border-box; }
body { margin:0; font:15px/1.6 "PingFang SC","Microsoft YaHei","Noto Sans CJK SC",sans-serif; background:var(--bg); color:var(--text); }
header { display:flex; align-items:center; gap:16px; padding:12px 24px; background:var(--card); border-bottom:1px solid var(--line); }
header .brand { font-weight:600; }
header nav { display:flex; gap:14px; flex:1; }
header a { color:var(--text); text-decoration:none; }
header a:hover { color:var(--accent); }
main { max-width:960px; margin:24px auto; padding:0 20px; display:grid; gap:18px; }
.card { background:var(--card); border:1px solid var(--line); border-radius:14px; padding:20px 22px; }
.card h2 { margin:0 0 12px; font-size:17px; }
.muted { color:var(--muted); font-size:13px; }
.row { display:flex; flex-wrap:wrap; gap:10px; align-items:center; }
button, .button { font:inherit; border:1px solid var(--line); background:#fff; color:var(--text); border-radius:999px; padding:7px 16px; cursor:pointer; text-decoration:none; }
button.primary, .button.primary { background:var(--accent); border-color:var(--accent); color:#fff; }
button:disabled { opacity:.55; cursor:default; }
input, select { font:inherit; border:1px solid var(--line); border-radius:8px; padding:7px 10px; min-width:0; }
.error { background:var(--danger-soft); color:var(--danger); border-radius:8px; padding:8px 12px; }
.ok { background:var(--accent-soft); color:var(--accent); border-radius:8px; padding:8px 12px; }
pre { background:#f7f9f8; border:1px solid var(--line); border-radius:8px; padding:10px; margin:8px 0 0; white-space:pre-wrap; word-break:break-all; font-size:13px; }
ul.list { list-style:none; padding:0; margin:10px 0 0; display:grid; gap:8px; }
ul.list li { display:flex; gap:10px; align-items:center; border:1px solid var(--line); border-radius:10px; padding:8px 12px; }
ul.list li .grow { flex:1; }
.bar { height:6px; border-radius:3px; background:var(--line); width:120px; overflow:hidden; }
.bar span { display:block; height:100%; background:var(--accent); }
`;

export function page({ title, user, body, script = '' }) {
  const header = user
    ? `<header><span class="brand">翠屿示例后台</span>
  <nav><a href="/admin" data-testid="nav-admin">后台首页</a><a href="/admin/workbench" data-testid="nav-workbench">设置 → 工作台</a><a href="/admin/desktop/assistant" data-testid="nav-assistant">澄澄助手</a><a href="/admin/collect" data-testid="nav-collect">采集与拓客</a></nav>
  <span class="muted" id="current-user" data-testid="current-user">${escapeHtml(user.username)}（${escapeHtml(user.roleLabel)}）</span>
  <form method="post" action="/admin/logout"><button type="submit" id="logout" data-testid="logout">退出登录</button></form></header>`
    : `<header><span class="brand">翠屿示例后台</span></header>`;
  return `<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>${escapeHtml(title)}</title><style>${CSS}</style></head>
<body>${header}
<main>${body}</main>
${script ? `<script>${script}</script>` : ''}
</body></html>`;
}
