// Demo back office for running the workbench on one machine and for its end-to-end tests.
//   node devsite/server.mjs --port N [--session-ttl S] [--code-ttl S] [--ticket-ttl S]
//                           [--other-base URL] [--test-hooks]
// Prints "LISTENING <port>" on standard output once it accepts connections on 127.0.0.1.
import http from 'node:http';
import { pathToFileURL } from 'node:url';
import { adminPage } from './lib/admin-page.mjs';
import { collectPage } from './lib/collect-page.mjs';
import { assistantPage } from './lib/assistant-page.mjs';
import { connectLink, handleApi, handleTestHooks } from './lib/api.mjs';
import { SiteError, cookies, localPath, readForm, redirect, sendHtml, sendJson } from './lib/http.mjs';
import { homePage, loginPage, messagePage, outsidePage, workbenchPage } from './lib/pages.mjs';
import { SiteStore } from './lib/store.mjs';

const SESSION_COOKIE = 'devsite_session';

function parseArgs(argv) {
  const options = { port: 0, sessionTtl: 12 * 3600, codeTtl: 600, ticketTtl: 60, otherBase: null, testHooks: false };
  const number = (flag, text) => {
    const value = Number(text);
    if (!Number.isFinite(value) || value < 0) throw new Error(`${flag} needs a number`);
    return value;
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    if (flag === '--port') options.port = number(flag, argv[++i]);
    else if (flag === '--session-ttl') options.sessionTtl = number(flag, argv[++i]);
    else if (flag === '--code-ttl') options.codeTtl = number(flag, argv[++i]);
    else if (flag === '--ticket-ttl') options.ticketTtl = number(flag, argv[++i]);
    else if (flag === '--other-base') options.otherBase = argv[++i];
    else if (flag === '--test-hooks') options.testHooks = true;
    else throw new Error(`unknown argument ${flag}`);
  }
  return options;
}

export function createSite(options) {
  const store = new SiteStore({
    users: [
      {
        username: process.env.DEVSITE_USER || 'admin',
        password: process.env.DEVSITE_PASSWORD || 'admin',
        roleLabel: process.env.DEVSITE_ROLE || '管理员',
      },
    ],
    sessionTtl: options.sessionTtl,
    codeTtl: options.codeTtl,
    ticketTtl: options.ticketTtl,
  });
  const origin = (req) => `http://${req.headers.host}`;
  let otherBase = options.otherBase;

  const sessionCookie = (sid) => ({ 'Set-Cookie': `${SESSION_COOKIE}=${sid}; Path=/; HttpOnly; SameSite=Lax` });
  const clearCookie = { 'Set-Cookie': `${SESSION_COOKIE}=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0` };

  function signedIn(req) {
    const sid = cookies(req)[SESSION_COOKIE];
    const session = store.session(sid);
    return session ? { sid, user: store.account(session.username) } : null;
  }

  // Plain GETs to a back-office page without a session go to the login page; the workbench
  // watches for exactly that address and enters again by itself.
  async function adminRoute(req, res, url, current) {
    const route = `${req.method} ${url.pathname}`;
    if (route === 'GET /admin/login') {
      return sendHtml(res, 200, loginPage({ next: localPath(url.searchParams.get('next')) }));
    }
    if (route === 'POST /admin/login') {
      const form = await readForm(req);
      const user = store.checkPassword(form.username || '', form.password || '');
      if (!user) return sendHtml(res, 401, loginPage({ next: localPath(form.next), error: '账号或密码不对', username: form.username || '' }));
      return redirect(res, localPath(form.next), sessionCookie(store.createSession(user.username, 'password')));
    }
    if (route === 'GET /admin/enter') {
      try {
        const ticket = store.useTicket(url.searchParams.get('ticket'));
        const sid = store.createSession(ticket.username, 'workbench');
        return redirect(res, localPath(url.searchParams.get('next'), ticket.next), sessionCookie(sid));
      } catch (err) {
        if (!(err instanceof SiteError)) throw err;
        return sendHtml(res, err.status, messagePage({ title: '进不了后台', message: err.message }));
      }
    }
    if (route === 'POST /admin/logout') {
      if (current) store.endSession(current.sid);
      return redirect(res, '/admin/login', clearCookie);
    }
    if (!current) {
      if (req.method === 'GET') return redirect(res, '/admin/login');
      throw new SiteError(401, '登录已经过期，请重新登录');
    }
    const user = current.user;
    if (route === 'GET /admin' || route === 'GET /admin/') return sendHtml(res, 200, adminPage({ user, otherBase }));
    if (route === 'GET /admin/workbench') return sendHtml(res, 200, workbenchPage({ user, devices: store.devicesOf(user.username) }));
    if (route === 'GET /admin/desktop/assistant') return sendHtml(res, 200, assistantPage({ user }));
    if (route === 'GET /admin/collect') return sendHtml(res, 200, collectPage({ user }));
    if (route === 'POST /admin/workbench/code') {
      // SameSite=Lax already keeps other sites' scripts out; the Origin check says so plainly.
      if (req.headers.origin && req.headers.origin !== origin(req)) throw new SiteError(403, '不允许从别的网站生成连接码');
      const { code, expiresAt } = store.createCode(user.username);
      return sendJson(res, 200, { code, expiresAt, link: connectLink(origin(req), code) });
    }
    const revoke = /^\/admin\/workbench\/devices\/([^/]+)\/revoke$/.exec(url.pathname);
    if (req.method === 'POST' && revoke) {
      store.revokeDevice(decodeURIComponent(revoke[1]), user.username);
      return redirect(res, '/admin/workbench');
    }
    return sendHtml(res, 404, messagePage({ title: '找不到页面', message: '后台没有这个页面', user }));
  }

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const wantsJson = url.pathname.startsWith('/api/') || url.pathname.startsWith('/__test/') || url.pathname === '/admin/workbench/code';
    try {
      if (url.pathname.startsWith('/api/')) return await handleApi(req, res, url, { store });
      if (url.pathname.startsWith('/__test/') && options.testHooks) return await handleTestHooks(req, res, url, { store, origin });
      if (url.pathname === '/admin' || url.pathname.startsWith('/admin/')) return await adminRoute(req, res, url, signedIn(req));
      if (req.method === 'GET' && url.pathname === '/') return sendHtml(res, 200, homePage());
      if (req.method === 'GET' && url.pathname === '/outside') return sendHtml(res, 200, outsidePage({ url: `${origin(req)}${req.url}` }));
      if (wantsJson) throw new SiteError(404, '没有这个接口');
      return sendHtml(res, 404, messagePage({ title: '找不到页面', message: '网站没有这个页面' }));
    } catch (err) {
      const status = err instanceof SiteError ? err.status : 500;
      const message = err instanceof SiteError ? err.message : '网站出错了，请稍后再试';
      if (!(err instanceof SiteError)) process.stderr.write(`${req.method} ${url.pathname}: ${err?.stack || err}\n`);
      if (res.headersSent) return res.end();
      if (wantsJson) return sendJson(res, status, { error: message });
      return sendHtml(res, status, messagePage({ title: '出错了', message }));
    }
  });

  return {
    server,
    store,
    listen(port) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => {
          const actual = server.address().port;
          otherBase ??= `http://localhost:${actual}`;
          resolve(actual);
        });
      });
    },
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`${err.message}\n`);
    process.exit(2);
  }
  const site = createSite(options);
  site.listen(options.port).then(
    (port) => process.stdout.write(`LISTENING ${port}\n`),
    (err) => {
      process.stderr.write(`cannot listen: ${err.message}\n`);
      process.exit(1);
    },
  );
}
