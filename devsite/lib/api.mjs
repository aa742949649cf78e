// The workbench API that the sidecar calls: preview a connect code, exchange it for a device
// key, turn the key into a one-time entry address, and revoke the key. Errors are JSON
// {"error": "<Chinese sentence>"} with a 4xx status.
import { SiteError, bearer, localPath, readJsonBody, sendJson } from './http.mjs';

export async function handleApi(req, res, url, { store }) {
  if (req.method !== 'POST') throw new SiteError(405, '请用 POST 调用这个接口');
  const body = await readJsonBody(req);
  switch (url.pathname) {
    case '/api/workbench/preview':
      return sendJson(res, 200, { account: store.previewCode(body.code) });
    case '/api/workbench/connect':
      return sendJson(res, 200, store.connectDevice(body.code, body));
    case '/api/workbench/enter': {
      const device = store.deviceByKey(bearer(req));
      const next = localPath(body.next);
      const ticket = store.createTicket(device, next);
      // Absolute, on the address the caller used to reach this site.
      const entry = new URL(`/admin/enter?ticket=${encodeURIComponent(ticket)}&next=${encodeURIComponent(next)}`, `http://${req.headers.host}`);
      return sendJson(res, 200, { url: entry.href, expiresIn: Math.round(store.ticketTtlMs / 1000) });
    }
    case '/api/workbench/disconnect': {
      const device = store.deviceByKey(bearer(req));
      store.revokeDevice(device.id);
      return sendJson(res, 200, { ok: true });
    }
    default:
      throw new SiteError(404, '没有这个接口');
  }
}

// Test controls, mounted only with --test-hooks.
export async function handleTestHooks(req, res, url, { store, origin }) {
  const route = `${req.method} ${url.pathname}`;
  const body = req.method === 'POST' ? await readJsonBody(req) : {};
  switch (route) {
    case 'GET /__test/state':
      return sendJson(res, 200, store.snapshot());
    case 'POST /__test/code': {
      const username = typeof body.username === 'string' ? body.username : store.users[0].username;
      if (!store.account(username)) throw new SiteError(404, '没有这个账号');
      const { code, expiresAt } = store.createCode(username);
      return sendJson(res, 200, { code, expiresAt, link: connectLink(origin(req), code) });
    }
    case 'POST /__test/expire-sessions':
      return sendJson(res, 200, { expired: store.expireSessions() });
    case 'POST /__test/advance': {
      const seconds = Number(body.seconds);
      if (!Number.isFinite(seconds) || seconds < 0) throw new SiteError(400, '秒数不对');
      store.advance(seconds);
      return sendJson(res, 200, { now: new Date(store.now()).toISOString() });
    }
    default:
      throw new SiteError(404, '没有这个测试接口');
  }
}

export function connectLink(origin, code) {
  return `quillbeam://connect?site=${encodeURIComponent(origin)}&code=${encodeURIComponent(code)}`;
}
