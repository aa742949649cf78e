// The demo back office (devsite/) as the company's site in end-to-end tests: a real process on
// loopback with its test hooks, so a test can make connect codes and end sessions without
// going through a browser.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { before, after } from 'node:test';
import { storeSecret } from './keyring.mjs';
import { Profile, ROOT } from './program.mjs';
import { useWorkbench } from './suite.mjs';

const SERVER = path.join(ROOT, 'devsite', 'server.mjs');

/** Starts `node devsite/server.mjs --port 0 --test-hooks` and waits for its LISTENING line. */
export async function startDemoSite({ args = [] } = {}) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', '--test-hooks', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const match = /^LISTENING (\d+)$/.exec(line);
      if (match) resolve(Number(match[1]));
    });
    exited.then((status) => reject(new Error(`the demo site ended before listening (${JSON.stringify(status)}): ${stderr}`)));
  });
  return new DemoSite(child, port, exited);
}

export class DemoSite {
  constructor(child, port, exited) {
    this.child = child;
    this.port = port;
    this.exited = exited;
    /** What the workbench stores and the site links to: no path, no trailing slash. */
    this.origin = `http://127.0.0.1:${port}`;
  }

  url(pathname = '/') {
    return `${this.origin}${pathname}`;
  }

  async request(method, pathname, body) {
    const response = await fetch(this.url(pathname), {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await response.json();
    if (!response.ok) throw new Error(`${method} ${pathname} answered ${response.status}: ${value.error}`);
    return value;
  }

  /** A fresh one-time connect code for admin: {code, expiresAt, link}. */
  newCode() {
    return this.request('POST', '/__test/code', {});
  }

  /** Codes, devices (without key hashes), sessions and the ticket count. */
  state() {
    return this.request('GET', '/__test/state');
  }

  expireSessions() {
    return this.request('POST', '/__test/expire-sessions', {});
  }

  /** Connects a computer as the workbench would (a code exchanged for a key): {key, account, device}. */
  async connectDevice(deviceName = 'e2e') {
    const { code } = await this.newCode();
    return this.request('POST', '/api/workbench/connect', { code, deviceName, platform: 'linux', appVersion: 'e2e' });
  }

  async close() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    await this.exited;
  }
}

/** A demo site for the enclosing node:test group; `site.current` is set once `before` ran. */
export function useDemoSite(options) {
  const site = { current: null };
  before(async () => {
    site.current = await startDemoSite(options);
  });
  after(async () => {
    await site.current?.close();
  });
  return site;
}

/**
 * Waits until `page` (the main view) shows the back office at /admin with the bridge
 * answering, as the page's own status line reports it.
 */
export function waitForBackOffice(page, site, { timeout = 20_000 } = {}) {
  return page.waitFor(
    `location.href === ${JSON.stringify(site.url('/admin'))} && document.readyState === 'complete' && ` +
      `document.getElementById('bridge-status')?.dataset.state === 'connected'`,
    { timeout, what: 'the back office with the bridge connected' },
  );
}

/**
 * A profile of a computer already connected to `site`: its address in config.json and a key
 * the site issued in the Secret Service, as connecting leaves them.
 */
export async function connectedProfile(site, name) {
  const profile = await Profile.create(name);
  profile.writeConfig({ site: site.origin });
  const { key } = await site.connectDevice(name);
  await storeSecret(site.origin, key);
  return profile;
}

/**
 * A workbench for the enclosing group, started on a profile connected to `site.current`;
 * `options` go to startWorkbench as well.
 */
export function useConnectedWorkbench(site, name, options = {}) {
  const prepared = { profile: null };
  before(async () => {
    prepared.profile = await connectedProfile(site.current, name);
  });
  return useWorkbench(() => ({ ...options, name, profile: prepared.profile }));
}
