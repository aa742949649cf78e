// The real program under test: started with a profile of its own, driven over the DevTools
// protocol, stopped without leaving a process behind.
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Page } from './page.mjs';
import { waitFor, sleep } from './wait.mjs';

const execFileP = promisify(execFile);

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const BINARY =
  process.env.QB_WORKBENCH ?? path.join(ROOT, process.env.QB_BUILD_DIR ?? 'build', 'quillbeam-workbench');
export const ARTIFACTS = process.env.QB_E2E_ARTIFACTS ?? path.join(ROOT, 'build', 'e2e-artifacts');
export const APP_ID = 'cn.fernvale.quillbeam.workbench';

export const OWN = 'quillbeam-app://workbench/index.html';
/** The fixed workbench pages, by label. */
export const FIXED_PAGES = {
  main: OWN,
  tabbar: `${OWN}#/tabs`,
  'pane-0': `${OWN}#/pane/0`,
  'pane-1': `${OWN}#/pane/1`,
  'pane-2': `${OWN}#/pane/2`,
  'pane-3': `${OWN}#/pane/3`,
  'divider-0': `${OWN}#/divider/0`,
  'divider-1': `${OWN}#/divider/1`,
  'divider-2': `${OWN}#/divider/2`,
  'dock-divider': `${OWN}#/dock-divider`,
  overlay: `${OWN}#/overlay`,
};

/**
 * The fixed pages made at every start (one pane, the dock closed). The others are made when the
 * workspace first uses them (a second pane's strip and the divider at the first split, the
 * dock divider when the dock opens); `fixedPage` attaches to them then.
 */
export const START_PAGES = ['main', 'tabbar', 'pane-0', 'overlay'];

const START_TIMEOUT = 45_000;
const STOP_GRACE = 5_000;

// ---- profile ----------------------------------------------------------------------------

/** A per-user folder set (XDG homes) the program keeps everything in; survives restarts. */
export class Profile {
  static async create(name = 'run') {
    const dir = await fsp.mkdtemp(path.join(os.tmpdir(), `qb-e2e-${name}-`));
    return new Profile(dir);
  }

  constructor(dir) {
    this.dir = dir;
    this.configHome = path.join(dir, 'config');
    this.configDir = path.join(this.configHome, APP_ID);
    this.configPath = path.join(this.configDir, 'config.json');
    this.binDir = path.join(dir, 'bin');
    this.openedLog = path.join(dir, 'opened-externally.log');
    // Tests replace the system's address handler with a recorder; a real run keeps it.
    this.recordSystemOpen = true;
  }

  env() {
    return {
      XDG_CONFIG_HOME: this.configHome,
      XDG_STATE_HOME: path.join(this.dir, 'state'),
      XDG_DATA_HOME: path.join(this.dir, 'data'),
      XDG_CACHE_HOME: path.join(this.dir, 'cache'),
      XDG_RUNTIME_DIR: path.join(this.dir, 'runtime'),
      HOME: path.join(this.dir, 'home'),
    };
  }

  /** config.json as the program wrote it, or null when it has not written one. */
  readConfig() {
    try {
      return JSON.parse(fs.readFileSync(this.configPath, 'utf8'));
    } catch (e) {
      if (e.code === 'ENOENT') return null;
      throw e;
    }
  }

  writeConfig(document) {
    fs.mkdirSync(this.configDir, { recursive: true });
    fs.writeFileSync(this.configPath, JSON.stringify(document, null, 2) + '\n');
  }

  /** Addresses the program handed to the system's default handler, oldest first. */
  openedExternally() {
    try {
      return fs.readFileSync(this.openedLog, 'utf8').split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  async prepare() {
    for (const sub of ['config', 'state', 'data', 'cache', 'home', 'bin']) fs.mkdirSync(path.join(this.dir, sub), { recursive: true });
    fs.mkdirSync(path.join(this.dir, 'runtime'), { recursive: true, mode: 0o700 });
    if (!this.recordSystemOpen) return;
    // The system's address handler: a stand-in that records what it is asked to open, so
    // "goes to the system browser" can be checked and no real browser starts.
    const stub = path.join(this.binDir, 'xdg-open');
    fs.writeFileSync(stub, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${this.openedLog}'\n`);
    fs.chmodSync(stub, 0o755);
  }

  remove() {
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// ---- processes --------------------------------------------------------------------------

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * Every live (non-zombie) process on the machine, from /proc/<pid>/stat:
 * {pid, ppid, pgrp, comm}. Processes that end while being read are left out.
 */
export function liveProcesses() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    // pid (comm) state ppid pgrp …; comm may hold spaces and parentheses.
    const close = stat.lastIndexOf(')');
    const [state, ppid, pgrp] = stat.slice(close + 2).split(' ');
    if (state === 'Z') continue;
    found.push({ pid: Number(entry), ppid: Number(ppid), pgrp: Number(pgrp), comm: stat.slice(stat.indexOf('(') + 1, close) });
  }
  return found;
}

/** Live processes of a process group, as "pid command" lines. */
export function groupMembers(pgid) {
  return liveProcesses()
    .filter((p) => p.pgrp === pgid)
    .map((p) => `${p.pid} ${p.comm}`);
}

function signalGroup(pgid, signal) {
  try {
    process.kill(-pgid, signal);
  } catch (e) {
    if (e.code !== 'ESRCH') throw e;
  }
}

// ---- the program ------------------------------------------------------------------------

let runCounter = 0;

/**
 * Starts the workbench on `profile` (a fresh one when omitted) and waits until every fixed
 * page exists and is watched for exceptions.
 */
export async function startWorkbench({ profile, name = 'run', config, args = [], env = {}, engineFlags = '' } = {}) {
  profile ??= await Profile.create(name);
  const wb = new Workbench(profile, name, args, env, engineFlags);
  if (config) profile.writeConfig(config);
  await wb.start();
  return wb;
}

export class Workbench {
  /**
   * `env`: variables of the program's environment besides the profile's (test settings);
   * `engineFlags`: more Chromium switches for this run's engine.
   */
  constructor(profile, name, args, env = {}, engineFlags = '') {
    this.profile = profile;
    this.name = name;
    this.args = args;
    this.env = env;
    this.engineFlags = engineFlags;
    this.pages = new Map(); // target id → Page
    this.fixed = new Map(); // label of a fixed page → Page
    this.pageErrors = [];
    this.child = null;
  }

  /**
   * Starts the program and attaches to the fixed pages named in `attach` (those made at every
   * start by default) as each appears; `attachFixed` and `fixedPage` attach others later.
   */
  async start({ attach = START_PAGES } = {}) {
    // `binary`: another build of the program (an installed copy, say) instead of build/'s.
    const binary = this.binary ?? BINARY;
    if (!fs.existsSync(binary)) throw new Error(`${binary} is missing: run scripts/build first`);
    await this.profile.prepare();
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    this.port = await freePort();
    this.logPath = path.join(ARTIFACTS, `${this.name}-${process.pid}-${++runCounter}.log`);
    const log = fs.openSync(this.logPath, 'w');
    const env = { ...process.env, ...this.profile.env() };
    for (const key of Object.keys(env)) if (/_proxy$/i.test(key)) delete env[key];
    Object.assign(env, {
      PATH: `${this.profile.binDir}:${process.env.PATH}`,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --host-resolver-rules="MAP *.test 127.0.0.1" ${this.engineFlags}`.trim(),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`,
    });
    Object.assign(env, this.env);
    // A group of its own, so stopping reaches the engine's helper processes too.
    this.child = spawn(binary, this.args, { env, detached: true, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    this.pgid = this.child.pid;
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    this.exitStatus = null;
    this.exited.then((status) => (this.exitStatus = status));

    try {
      // Each of these pages must be there; attaching to each records its exceptions from the start.
      await this.attachFixed(attach);
    } catch (e) {
      await this.stop().catch(() => {});
      throw new Error(`${e.message}\n--- program log (${this.logPath}) ---\n${this.logTail()}`);
    }
  }

  /** Attaches to the fixed pages with these labels that are not attached yet. */
  async attachFixed(labels = START_PAGES) {
    for (const label of labels) {
      if (this.fixed.has(label)) continue;
      const page = await this.page(FIXED_PAGES[label], { timeout: START_TIMEOUT });
      page.label = label;
      this.fixed.set(label, page);
    }
  }

  /**
   * Attaches again to the fixed pages whose page was replaced (a view whose renderer ended
   * gets a new page, with a DevTools target of its own). "main" is left out: it may be
   * anywhere on the site.
   */
  async reattachFixed() {
    const labels = [...this.fixed.keys()].filter((label) => label !== 'main');
    for (const label of labels) {
      const target = await this.findTarget(FIXED_PAGES[label]);
      if (!target || target.id !== this.fixed.get(label).target.id) this.fixed.delete(label);
    }
    await this.attachFixed(labels);
  }

  logTail(lines = 40) {
    try {
      return fs.readFileSync(this.logPath, 'utf8').split('\n').slice(-lines).join('\n');
    } catch {
      return '';
    }
  }

  assertRunning() {
    if (this.exitStatus) {
      throw new Error(`the program ended (${JSON.stringify(this.exitStatus)})\n${this.logTail()}`);
    }
  }

  async targets() {
    this.assertRunning();
    const response = await fetch(`http://127.0.0.1:${this.port}/json/list`);
    if (!response.ok) throw new Error(`/json/list answered ${response.status}`);
    return (await response.json()).filter((t) => t.type === 'page');
  }

  /** The first target whose address matches: an exact string, a RegExp or a predicate. */
  async findTarget(match) {
    const test =
      typeof match === 'function' ? match : match instanceof RegExp ? (t) => match.test(t.url) : (t) => t.url === match;
    return (await this.targets()).find(test);
  }

  waitForTarget(match, { timeout = 15_000 } = {}) {
    return waitFor(() => this.findTarget(match), { timeout, what: `a target ${match}` });
  }

  /** Waits until no target matches any more. */
  waitForNoTarget(match, { timeout = 10_000 } = {}) {
    return waitFor(async () => !(await this.findTarget(match)), { timeout, what: `no target ${match}` });
  }

  /** The attached page of the first target matching `match` (attaching once per target). */
  async page(match, { timeout = 15_000 } = {}) {
    const target = await this.waitForTarget(match, { timeout });
    let page = this.pages.get(target.id);
    if (!page || page.closed) {
      page = await Page.attach(this.port, target);
      this.pages.set(target.id, page);
    }
    return page;
  }

  /** A fixed page by its label ("main", "tabbar", "pane-0" …), wherever it has navigated. */
  view(label) {
    const page = this.fixed.get(label);
    if (!page) throw new Error(`no fixed page ${label}`);
    return page;
  }

  async tabbar() {
    return this.view('tabbar');
  }

  /** A fixed page by its label, attached first if it is not yet (a page made after the start). */
  async fixedPage(label) {
    await this.attachFixed([label]);
    return this.view(label);
  }

  /** The address strip of the pane in this slot. */
  async pane(slot) {
    return this.fixedPage(`pane-${slot}`);
  }

  /** The tab state snapshot, as the tab bar gets it from the host. */
  async snapshot() {
    return (await this.tabbar()).evaluate("window.quillbeam.invoke('tabs_state')");
  }

  /** Waits for a snapshot that `predicate` accepts and returns it. */
  waitForSnapshot(predicate, { timeout = 10_000, what = 'a snapshot' } = {}) {
    return waitFor(async () => {
      const snap = await this.snapshot();
      return predicate(snap) ? snap : null;
    }, { timeout, what });
  }

  readConfig() {
    return this.profile.readConfig();
  }

  /** Saves a picture of the whole X screen into the artifacts folder; returns its path. */
  async screenshot(name) {
    const file = path.join(ARTIFACTS, `${name}.png`);
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await execFileP('import', ['-window', 'root', file]);
    return file;
  }

  /** Every exception the workbench's own pages threw since the last call; clears the list. */
  takePageErrors() {
    const errors = [...this.pageErrors];
    for (const page of this.pages.values()) {
      if (!page.label) continue; // only the workbench's own pages are held to this
      errors.push(...page.exceptions.map((e) => `${page.label}: ${e}`));
      page.exceptions.length = 0;
    }
    this.pageErrors.length = 0;
    return errors;
  }

  assertNoPageErrors() {
    const errors = this.takePageErrors();
    if (errors.length) throw new Error(`workbench pages threw:\n${errors.join('\n')}`);
  }

  /**
   * Ends the program: SIGTERM to its process group, SIGKILL after a grace period, and a
   * check that no process of the group is left alive. Exceptions seen so far are kept.
   */
  async stop() {
    for (const page of this.pages.values()) {
      if (page.label) this.pageErrors.push(...page.exceptions.map((e) => `${page.label}: ${e}`));
      await page.close();
    }
    this.pages.clear();
    this.fixed.clear();
    if (!this.child) return;
    const pgid = this.pgid;
    this.child = null;
    signalGroup(pgid, 'SIGTERM');
    const gone = async (ms) => {
      const deadline = Date.now() + ms;
      while (Date.now() < deadline) {
        if (this.exitStatus && groupMembers(pgid).length === 0) return true;
        await sleep(100);
      }
      return false;
    };
    if (await gone(STOP_GRACE)) return;
    signalGroup(pgid, 'SIGKILL');
    if (await gone(STOP_GRACE)) return;
    throw new Error(`processes left behind after SIGKILL: ${groupMembers(pgid).join(', ')}`);
  }

  /** Stops the program and starts it again on the same profile. */
  async restart() {
    await this.stop();
    await this.start();
  }
}
