// Every endpoint the workbench and the site's pages can reach. The workbench forwards page
// requests under a fixed list of prefixes; the endpoints outside that list ("/config", "/site/…",
// the page reports) are called by the workbench itself.
import path from 'node:path';
import { Router, HttpError, objectBody, optionalText } from './http.mjs';
import { SITE_API, siteOrigin } from './site.mjs';
import { readJson, writeJsonAtomic } from './files.mjs';

const REPORT_LIMIT = 100;

// The page-facing prefixes that simply list and queue jobs of one kind.
const KIND_PREFIXES = {
  '/folders': 'folder',
  '/collect': 'collect',
  '/sync': 'sync',
  '/excel': 'excel',
  '/whatsapp': 'whatsapp',
  '/assistant': 'assistant',
  '/prospect': 'prospect',
};

const DEFAULT_SETTINGS = { notifyOnDone: true };

export function buildRouter({ state, queue, site, events, dataDir, appVersion }) {
  const router = new Router();
  const settingsFile = path.join(dataDir, 'settings.json');
  const reportsFile = path.join(dataDir, 'reports.json');
  const reports = readJson(reportsFile, []);

  // The key lives in memory only: the workbench keeps it in the system credential store and
  // pushes it again after every start.
  router.add('POST', '/config', ({ body }) => {
    const b = objectBody(body);
    const siteText = optionalText(b.site, '网站地址不对');
    const key = optionalText(b.key, '钥匙格式不对');
    state.site = siteText === null ? null : siteOrigin(siteText);
    state.key = key || null;
    return { ok: true, site: state.site, connected: Boolean(state.site && state.key) };
  });

  router.add('POST', '/site/connect-preview', async ({ body }) => {
    const b = objectBody(body);
    const origin = siteOrigin(b.site ?? state.site);
    return site.call(origin, SITE_API.preview, { body: { code: connectCode(b.code) } });
  });

  router.add('POST', '/site/connect', async ({ body }) => {
    const b = objectBody(body);
    const origin = siteOrigin(b.site ?? state.site);
    const reply = await site.call(origin, SITE_API.connect, {
      body: {
        code: connectCode(b.code),
        deviceName: typeof b.deviceName === 'string' ? b.deviceName : '我的电脑',
        platform: typeof b.platform === 'string' ? b.platform : '',
        appVersion: typeof b.appVersion === 'string' ? b.appVersion : appVersion,
      },
    });
    if (typeof reply.key !== 'string' || reply.key === '') throw new HttpError(502, '网站没有返回钥匙');
    return reply;
  });

  router.add('POST', '/site/enter', async ({ body }) => {
    const b = objectBody(body);
    const next = b.next === undefined || b.next === null ? '/admin' : b.next;
    if (typeof next !== 'string' || !next.startsWith('/') || !staysOnSite(next)) throw new HttpError(400, '要进入的页面不对');
    const { origin, key } = connected();
    const reply = await site.call(origin, SITE_API.enter, { key, body: { next } });
    if (typeof reply.url !== 'string') throw new HttpError(502, '网站没有返回入场地址');
    let url;
    try {
      url = new URL(reply.url, origin);
    } catch {
      throw new HttpError(502, '网站返回的入场地址不对');
    }
    return { url: url.href };
  });

  router.add('POST', '/site/disconnect', async () => {
    const origin = state.site;
    const key = state.key;
    state.key = null;
    if (!origin || !key) return { ok: true, revoked: false };
    try {
      await site.call(origin, SITE_API.disconnect, { key });
      return { ok: true, revoked: true };
    } catch (err) {
      // The key is forgotten here either way; the site can still revoke it on its settings page.
      return { ok: true, revoked: false, error: err.message };
    }
  });

  router.add('GET', '/tasks', ({ query }) => ({ tasks: queue.list(query), paused: queue.held }));
  router.add('POST', '/tasks', ({ body }) => ({ status: 201, value: queue.add(objectBody(body)) }));
  router.add('POST', '/tasks/pause-all', () => queue.pauseAll());
  router.add('POST', '/tasks/resume-all', () => queue.resumeAll());
  router.add('GET', '/tasks/:id', ({ params }) => queue.get(params.id));
  router.add('DELETE', '/tasks/:id', ({ params }) => {
    queue.remove(params.id);
    return { ok: true };
  });
  router.add('POST', '/tasks/:id/pause', ({ params }) => queue.pause(params.id));
  router.add('POST', '/tasks/:id/resume', ({ params }) => queue.resume(params.id));
  router.add('POST', '/tasks/:id/cancel', ({ params }) => queue.cancel(params.id));

  // Sign-in pages interrupt prospecting: its jobs wait until the user resumes them.
  router.add('POST', '/prospect/pause-for-login', () => ({ paused: queue.pauseKind('prospect', '等你登录后继续') > 0 }));

  const report = (kind) => ({ body }) => {
    const b = objectBody(body);
    if (typeof b.nonce !== 'string') throw new HttpError(400, '报告缺少编号');
    if (!('page' in b)) throw new HttpError(400, '报告没有内容');
    const { taskId, follow } = queue.pageReport(kind, b.nonce, b.page);
    reports.push({ kind, at: new Date().toISOString(), taskId, page: b.page });
    if (reports.length > REPORT_LIMIT) reports.splice(0, reports.length - REPORT_LIMIT);
    writeJsonAtomic(reportsFile, reports);
    return follow ? { ok: true, task: taskId, follow } : { ok: true, task: taskId };
  };
  router.add('POST', '/collect/report', report('collect'));
  router.add('POST', '/prospector/report', report('prospect'));
  router.add('GET', '/collect/reports', () => ({ reports: reports.filter((r) => r.kind === 'collect') }));
  router.add('GET', '/prospect/reports', () => ({ reports: reports.filter((r) => r.kind === 'prospect') }));

  for (const [prefix, kind] of Object.entries(KIND_PREFIXES)) {
    router.add('GET', prefix, ({ query }) => ({ tasks: queue.list({ ...query, kind }) }));
    router.add('POST', prefix, ({ body }) => ({ status: 201, value: queue.add({ ...objectBody(body), kind }) }));
  }

  router.add('GET', '/settings', () => settings());
  const patchSettings = ({ body }) => {
    const patch = objectBody(body);
    const next = settings();
    for (const [name, fallback] of Object.entries(DEFAULT_SETTINGS)) {
      if (!(name in patch)) continue;
      if (typeof patch[name] !== typeof fallback) throw new HttpError(400, '设置的值不对');
      next[name] = patch[name];
    }
    writeJsonAtomic(settingsFile, pick(next));
    return settings();
  };
  router.add('PUT', '/settings', patchSettings);
  router.add('POST', '/settings', patchSettings);

  router.add('GET', '/events', ({ query }) => {
    const since = Number.parseInt(query.since ?? '0', 10);
    return { events: events.since(Number.isFinite(since) ? since : 0), last: events.seq };
  });

  function settings() {
    return { ...pick(readJson(settingsFile, {})), version: appVersion, connected: Boolean(state.site && state.key), site: state.site };
  }

  function connected() {
    if (!state.site) throw new HttpError(409, '还没连接网站');
    if (!state.key) throw new HttpError(409, '这台电脑还没有网站的钥匙，请重新连接');
    return { origin: state.site, key: state.key };
  }

  return router;
}

// Whether a path, read the way a browser reads it on the site's pages, stays on the site: "//x",
// "/\x" and "/<tab>/x" all lead to the host x.
function staysOnSite(path) {
  try {
    return new URL(path, 'http://site.invalid').host === 'site.invalid';
  } catch {
    return false;
  }
}

function pick(saved) {
  const out = { ...DEFAULT_SETTINGS };
  for (const name of Object.keys(DEFAULT_SETTINGS)) if (typeof saved?.[name] === typeof out[name]) out[name] = saved[name];
  return out;
}

function connectCode(value) {
  if (typeof value !== 'string' || value.trim() === '') throw new HttpError(400, '连接码不对');
  return value.trim();
}

export function settingsReader(dataDir) {
  const file = path.join(dataDir, 'settings.json');
  return () => pick(readJson(file, {}));
}
