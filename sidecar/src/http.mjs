// The loopback HTTP service: token check, JSON bodies, JSON replies and routing.
// Every failure the user may see is a short Chinese sentence in the member "error".
import http from 'node:http';
import crypto from 'node:crypto';

const MAX_BODY_BYTES = 8 * 1024 * 1024;

export class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Compares in constant time. Hashing both sides first gives equal-length buffers, so a wrong
// length is rejected without a shortcut that would tell how long the token is.
export function tokenMatches(header, token) {
  if (typeof header !== 'string' || !token) return false;
  const given = crypto.createHash('sha256').update(header).digest();
  const expected = crypto.createHash('sha256').update(`Bearer ${token}`).digest();
  return crypto.timingSafeEqual(given, expected);
}

// A path is routed as written or not at all. URL parsing removes "." and ".." segments (also
// spelled with "%2e" in either case, or with "\" as the separator) and drops tabs and line
// feeds, so "/tasks/%2e%2e/config" would reach "/config" although the workbench let it through
// as a "/tasks" path. Such paths are refused whole; an encoded separator ("%5c", "%2f") counts
// as a separator here.
export function hasDotSegment(rawUrl) {
  const path = String(rawUrl).split(/[?#]/)[0];
  if (/[\u0000-\u0020\u007f]/.test(path)) return true;
  return path.split(/\/|\\|%2f|%5c/i).some((segment) => {
    const plain = segment.replace(/%2e/gi, '.');
    return plain === '.' || plain === '..';
  });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new HttpError(413, '请求内容太大'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function send(res, status, value) {
  const body = JSON.stringify(value === undefined ? null : value);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
  });
  res.end(body);
}

// A route table: each entry is [method, pattern, handler]. A pattern is a path with ":name"
// segments. Handlers get ({ params, query, body }) and return the reply value, or an object
// { status, value } for a status other than 200; they throw HttpError for failures.
export class Router {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, handler) {
    const names = [];
    const source = pattern
      .split('/')
      .map((part) => {
        if (part.startsWith(':')) {
          names.push(part.slice(1));
          return '([^/]+)';
        }
        return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      })
      .join('/');
    this.routes.push({ method, regex: new RegExp(`^${source}/?$`), names, handler });
    return this;
  }

  match(method, pathname) {
    let pathKnown = false;
    for (const route of this.routes) {
      const found = route.regex.exec(pathname);
      if (!found) continue;
      pathKnown = true;
      if (route.method !== method) continue;
      const params = {};
      route.names.forEach((name, i) => (params[name] = decodeURIComponent(found[i + 1])));
      return { route, params };
    }
    if (pathKnown) throw new HttpError(405, '不支持这种请求方式');
    throw new HttpError(404, '没有这个本机操作');
  }
}

export function createService({ token, router, log }) {
  return http.createServer(async (req, res) => {
    try {
      if (!tokenMatches(req.headers.authorization, token)) {
        // Drain the body so the client sees the reply instead of a reset connection.
        req.resume();
        send(res, 401, { error: '没有权限访问本机后台' });
        return;
      }
      if (hasDotSegment(req.url)) {
        req.resume();
        send(res, 400, { error: '本机操作的路径不对' });
        return;
      }
      const text = await readBody(req);
      const url = new URL(req.url, 'http://127.0.0.1');
      const { route, params } = router.match(req.method, url.pathname);
      let body = null;
      if (text.trim() !== '') {
        try {
          body = JSON.parse(text);
        } catch {
          throw new HttpError(400, '请求内容不是有效的 JSON');
        }
      }
      const query = Object.fromEntries(url.searchParams);
      const result = await route.handler({ params, query, body, method: req.method });
      if (result && typeof result === 'object' && 'status' in result && 'value' in result) {
        send(res, result.status, result.value);
      } else {
        send(res, 200, result);
      }
    } catch (err) {
      if (err instanceof HttpError) {
        send(res, err.status, { error: err.message });
      } else {
        log(`request ${req.method} ${req.url?.split('?')[0]} failed: ${err?.stack || err}`);
        send(res, 500, { error: '本机操作失败' });
      }
    }
  });
}

// Request bodies are whatever the page sent; these keep the handlers' checks short.
export function objectBody(body) {
  if (body === null || body === undefined) return {};
  if (typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, '请求内容应该是一个对象');
  return body;
}

export function optionalText(value, message) {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new HttpError(400, message);
  return value;
}
