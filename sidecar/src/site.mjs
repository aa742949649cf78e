// Calls to the site's workbench API. The site answers JSON; its own error sentences are passed
// on to the user unchanged, and anything that goes wrong on the way becomes a short sentence.
import { HttpError } from './http.mjs';

export const SITE_API = {
  preview: '/api/workbench/preview',
  connect: '/api/workbench/connect',
  enter: '/api/workbench/enter',
  disconnect: '/api/workbench/disconnect',
};

// The origin of an http(s) address, or an error the connect screen can show.
export function siteOrigin(value) {
  if (typeof value !== 'string' || value.trim() === '') throw new HttpError(400, '网站地址不对');
  let url;
  try {
    url = new URL(value.trim());
  } catch {
    throw new HttpError(400, '网站地址不对');
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || !url.host) throw new HttpError(400, '网站地址不对');
  return url.origin;
}

// The site's answers are a few small objects; a body beyond this is not read further, so a
// site cannot fill this process's memory.
const MAX_REPLY_BYTES = 4 << 20;

// The body as text, or null when it cannot be read; throws the errors the user sees for a body
// that is too large or that is still coming when the call's time is up.
async function readReply(res, signal, logTooBig) {
  if (!res.body) return '';
  const reader = res.body.getReader();
  const chunks = [];
  let total = 0;
  // The body stream does not always end when the call's time is up (a site trickling bytes
  // keeps it going), so each read races the time limit.
  const late = () => new HttpError(504, '网站没有及时回应，请稍后再试');
  const timeUp = new Promise((resolve, reject) => {
    if (signal.aborted) reject(late());
    else signal.addEventListener('abort', () => reject(late()), { once: true });
  });
  timeUp.catch(() => reader.cancel().catch(() => {}));
  try {
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), timeUp]);
      if (done) break;
      total += value.byteLength;
      if (total > MAX_REPLY_BYTES) {
        reader.cancel().catch(() => {});
        logTooBig();
        throw new HttpError(502, '网站的回复太大了');
      }
      chunks.push(value);
    }
  } catch (err) {
    if (err instanceof HttpError) throw err;
    if (signal.aborted) throw new HttpError(504, '网站没有及时回应，请稍后再试');
    return null;
  }
  return Buffer.concat(chunks).toString('utf8');
}

export class SiteClient {
  constructor({ timeoutMs, appVersion, log }) {
    this.timeoutMs = timeoutMs;
    this.appVersion = appVersion;
    this.log = log;
  }

  async call(origin, path, { body = {}, key = null } = {}) {
    const headers = {
      'Content-Type': 'application/json',
      Accept: 'application/json',
      'User-Agent': `QuillbeamSidecar/${this.appVersion}`,
    };
    if (key) headers.Authorization = `Bearer ${key}`;
    // One limit for the whole call: an answer whose body never ends is as late as no answer.
    const signal = AbortSignal.timeout(this.timeoutMs);
    let res;
    try {
      res = await fetch(origin + path, {
        method: 'POST',
        headers,
        body: JSON.stringify(body),
        redirect: 'error',
        signal,
      });
    } catch (err) {
      // Only the origin and path go to the log: the body may carry a one-time code.
      this.log(`site ${origin}${path} unreachable: ${err?.cause?.code || err?.name || err}`);
      if (err?.name === 'TimeoutError') throw new HttpError(504, '网站没有及时回应，请稍后再试');
      throw new HttpError(502, '连不上网站，请检查网络后再试');
    }
    let value = null;
    const text = await readReply(res, signal, () => this.log(`site ${origin}${path} answered more than ${MAX_REPLY_BYTES} bytes`));
    try {
      value = text === null ? null : JSON.parse(text);
    } catch {
      value = null;
    }
    if (res.status >= 400) {
      const text = value && typeof value.error === 'string' && value.error ? value.error : null;
      this.log(`site ${origin}${path} answered ${res.status}`);
      // The site's refusals (an expired code, a revoked key) keep their status; its own
      // breakdowns are a bad gateway from the workbench's point of view.
      if (res.status < 500) throw new HttpError(res.status, text || '网站拒绝了这次操作');
      throw new HttpError(502, text || '网站出错了，请稍后再试');
    }
    if (!value || typeof value !== 'object' || Array.isArray(value)) {
      this.log(`site ${origin}${path} answered ${res.status} without a JSON object`);
      throw new HttpError(502, '网站的回复无法读取');
    }
    return value;
  }
}
