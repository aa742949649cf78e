// Starts the real sidecar and demo-site processes for tests and watches their standard output.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SIDECAR_MAIN = path.join(here, '..', 'src', 'main.mjs');
export const DEVSITE_MAIN = path.join(here, '..', '..', 'devsite', 'server.mjs');

export const TOKEN = 'a3f1c2d4e5b60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90';

// Removed when the test process exits, after every test's processes have been killed: a
// sidecar that is still writing would otherwise race the removal.
const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

export function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-sidecar-'));
  tempDirs.push(dir);
  return dir;
}

// A child process whose stdout is split into lines; waitFor finds the first line at or after
// `from` that matches, now or when it arrives.
export class LineProcess {
  constructor(child) {
    this.child = child;
    this.lines = [];
    this.stderr = '';
    this.waiters = new Set();
    let rest = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      rest += chunk;
      let at;
      while ((at = rest.indexOf('\n')) >= 0) {
        this.lines.push(rest.slice(0, at));
        rest = rest.slice(at + 1);
      }
      for (const waiter of this.waiters) waiter();
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  waitFor(match, { from = 0, timeout = 5000 } = {}) {
    return new Promise((resolve, reject) => {
      const check = () => {
        for (let i = from; i < this.lines.length; i++) {
          if (match(this.lines[i])) {
            done();
            resolve(this.lines[i]);
            return;
          }
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`no matching line within ${timeout} ms; got:\n${this.lines.slice(from).join('\n')}\nstderr:\n${this.stderr}`));
      }, timeout);
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
      };
      this.waiters.add(check);
      check();
    });
  }

  // The EVENT objects printed since line `from`.
  events(from = 0) {
    return this.lines.slice(from).filter((l) => l.startsWith('EVENT ')).map((l) => JSON.parse(l.slice(6)));
  }

  waitForEvent(match, options) {
    return this.waitFor((line) => line.startsWith('EVENT ') && match(JSON.parse(line.slice(6))), options).then((line) => JSON.parse(line.slice(6)));
  }

  async kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    await this.exited;
  }
}

export async function startSidecar(t, { dataDir, token = TOKEN, env = {} } = {}) {
  const child = spawn(process.execPath, [SIDECAR_MAIN, '--data', dataDir], {
    env: { ...process.env, QUILLBEAM_SIDECAR_TOKEN: token, QUILLBEAM_APP_VERSION: '2.2.1', QUILLBEAM_SIDECAR_JOB_MS: '300', ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const proc = new LineProcess(child);
  t.after(() => proc.kill());
  const ready = await proc.waitFor((l) => l.startsWith('READY '));
  proc.port = Number(ready.slice(6));
  // Passing { auth: undefined } sends no Authorization header at all.
  proc.request = (method, urlPath, body, options = {}) =>
    call(`http://127.0.0.1:${proc.port}${urlPath}`, method, body, 'auth' in options ? options.auth : `Bearer ${token}`);
  return proc;
}

export async function startDevsite(t, args = []) {
  const child = spawn(process.execPath, [DEVSITE_MAIN, '--port', '0', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  const proc = new LineProcess(child);
  t.after(() => proc.kill());
  const line = await proc.waitFor((l) => l.startsWith('LISTENING '));
  proc.port = Number(line.slice(10));
  proc.origin = `http://127.0.0.1:${proc.port}`;
  return proc;
}

export async function call(url, method, body, auth) {
  const headers = {};
  if (auth !== undefined) headers.Authorization = auth;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(url, { method, headers, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body), redirect: 'manual' });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, body: json, text, headers: res.headers };
}
