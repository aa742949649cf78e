// The test web: one node:http server on loopback that plays several sites. The program
// reaches it by name (shop.test, other.test, site.test …) through the engine's host
// resolver rules, since web tabs refuse loopback addresses.
import { createServer } from 'node:http';
import { makeIco } from './icon.mjs';

const ICON = makeIco(16, [32, 128, 96]);

function escape(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

function page(title, body) {
  return `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${escape(title)}</title>
<style>body{font:16px sans-serif;margin:24px}a{display:block;width:320px;height:36px;line-height:36px;margin:6px 0;padding:0 10px;background:#eef}</style>
</head><body>${body}</body></html>`;
}

/** The title a path shows on a host ("shop.test" → "shop"). */
export function titleOf(host, path) {
  const site = host.split('.')[0];
  const names = { '/': '首页', '/page': '货架样品页', '/second': '第二个页面', '/links': '链接页', '/blank': '新窗口页' };
  return `${site} · ${names[path]}`;
}

/** Starts `server` on a free loopback port; resolves to the port. */
export async function listenOnLoopback(server) {
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return server.address().port;
}

export async function startTestServer() {
  const requests = [];
  const server = createServer((req, res) => {
    const hostHeader = req.headers.host ?? '';
    const host = hostHeader.replace(/:\d+$/, '');
    const port = server.address().port;
    const path = new URL(req.url, 'http://x').pathname;
    requests.push({ host, path });
    if (path === '/favicon.ico') {
      res.writeHead(200, { 'content-type': 'image/x-icon', 'content-length': ICON.length });
      res.end(ICON);
      return;
    }
    let body;
    switch (path) {
      case '/':
      case '/page':
      case '/second':
      case '/blank':
        body = `<h1>${escape(titleOf(host, path))}</h1><p id="where">${escape(host + path)}</p>`;
        break;
      case '/links':
        body = `<h1>${escape(titleOf(host, path))}</h1>
<a id="to-other" href="http://other.test:${port}/">另一个网站</a>
<a id="to-linkedin" href="https://www.linkedin.com/in/someone">领英个人页</a>
<a id="to-blank" href="http://other.test:${port}/blank" target="_blank">新窗口打开</a>
<a id="to-mail" href="mailto:someone@example.com">写邮件</a>
<a id="to-local" href="http://localhost:${port}/page">本机地址</a>`;
        break;
      default:
        res.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
        res.end('not found');
        return;
    }
    const html = page(titleOf(host, path), body);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(html);
  });
  const port = await listenOnLoopback(server);
  return {
    port,
    requests,
    /** The address of `path` on the named test site, e.g. url('shop', '/page'). */
    url: (site, path = '/') => `http://${site}.test:${port}${path}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
