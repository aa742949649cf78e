// Sites for the navigation tests, on one loopback server reached by name (shop.test,
// other.test …): a form that posts across sites, the post's receipt, plain pages, a redirect
// and a page that fetches an address. Records what arrives.
import { createServer } from 'node:http';
import { listenOnLoopback } from './server.mjs';

const page = (title, body) =>
  `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`;

export async function startNavigationSite() {
  /** Every request: method, host, path, body fields, Referer and Accept-Language. */
  const requests = [];
  const posts = [];
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const host = (req.headers.host ?? '').replace(/:\d+$/, '');
    let body = '';
    for await (const piece of req) body += piece;
    const seen = {
      method: req.method,
      host,
      path: url.pathname,
      fields: Object.fromEntries(new URLSearchParams(body)),
      referer: req.headers.referer ?? null,
      acceptLanguage: req.headers['accept-language'] ?? null,
    };
    requests.push(seen);
    const html = (title, text) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end(page(title, text));
    };
    switch (url.pathname) {
      case '/form':
        // Posts to another site, which answers with a redirect to a plain page (so Forward
        // later loads a page, not a post again).
        return html(
          '下单',
          `<form id="order" method="post" action="http://other.test:${port}/receive">
             <input name="item" value="茶叶"><input name="qty" value="3"><button id="send">提交</button></form>`,
        );
      case '/receive':
        if (req.method !== 'POST') return html('没有收到', '<p id="received">GET</p>');
        posts.push(seen);
        res.writeHead(303, { location: `/received?n=${posts.length}` });
        return res.end();
      case '/received':
        return html('收到了', `<p id="received">${url.searchParams.get('n')}</p>`);
      case '/headers':
        return html('请求头', `<pre id="lang">${seen.acceptLanguage ?? ''}</pre>`);
      case '/redirect':
        res.writeHead(302, { location: url.searchParams.get('to') });
        return res.end();
      case '/fetches':
        // Asks for the address as a page's own requests do: fetch and an image.
        return html(
          '取数',
          `<script>
             const to = new URLSearchParams(location.search).get('to');
             window.outcome = Promise.all([
               fetch(to, { mode: 'no-cors' }).then(() => 'fetched', (e) => 'failed: ' + e.message),
               new Promise((r) => { const i = new Image(); i.onload = () => r('image'); i.onerror = () => r('no image'); i.src = to + '?img'; }),
             ]);
           </script>`,
        );
      default:
        return html(url.pathname, `<h1 id="where">${host}${url.pathname}</h1>`);
    }
  });
  const port = await listenOnLoopback(server);
  return {
    port,
    requests,
    posts,
    url: (site, path = '/') => `http://${site}.test:${port}${path}`,
    close: () => new Promise((resolve) => (server.closeAllConnections(), server.close(resolve))),
  };
}
