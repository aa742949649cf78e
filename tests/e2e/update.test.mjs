// Self-update against a local HTTPS update server whose certificate comes from the test CA,
// trusted by the program only through this run's SSL_CERT_FILE. Two builds of the program with
// a test key pair made by minisign as their trusted key: 2.2.1 installed in a folder as the
// ".tar.gz" package lays it out, and 2.3.0 packed as the package the server offers. The
// builds live in build/update-e2e/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { sentNotifications } from './lib/notifications.mjs';
import { liveProcesses, Profile, ROOT, Workbench } from './lib/program.mjs';
import { connectedProfile, startDemoSite, waitForBackOffice } from './lib/site.mjs';
import { startTestServer } from './lib/server.mjs';
import { testCertificates } from './lib/wa-standin.mjs';
import { waitFor } from './lib/wait.mjs';
import { chooseItem, openMenu, trayIcon, xdotool } from './lib/x11.mjs';

const BUILDS = path.join(ROOT, process.env.QB_BUILD_DIR ?? 'build', 'update-e2e');
const MANIFEST_PATH = '/downloads/workbench/latest.json';
const PACKAGE_PATH = '/downloads/workbench/quillbeam-workbench-2.3.0.tar.gz';
const TARGET = 'linux-x86_64';
const UPDATE_ITEM = 3; // "open", "pause", "resume", "update", "quit"

// ---- builds and packages ------------------------------------------------------------------

function minisignKeys(name) {
  const pub = path.join(BUILDS, 'keys', `${name}.pub`);
  const key = path.join(BUILDS, 'keys', `${name}.key`);
  if (!fs.existsSync(pub)) {
    fs.mkdirSync(path.dirname(pub), { recursive: true });
    execFileSync('minisign', ['-G', '-f', '-W', '-p', pub, '-s', key], { stdio: 'ignore' });
  }
  return { pub, key, line: fs.readFileSync(pub, 'utf8').split('\n')[1].trim() };
}

/**
 * The program built as `version`, trusting `keys`. One build folder serves both versions: the
 * version reaches the code through one generated source, so going from one to the other
 * rebuilds one file and links (the first build is a full one).
 */
function buildProgram(version, keys) {
  // A sibling of build/ at the same depth: the compiler sees the same relative paths, so ccache
  // hands back the main build's objects and only the generated source is compiled again.
  const dir = path.join(ROOT, 'build-update-e2e');
  const ccache = spawnSync('ccache', ['--version'], { stdio: 'ignore' }).status === 0;
  const launcher = ccache ? ['-DCMAKE_CXX_COMPILER_LAUNCHER=ccache', '-DCMAKE_C_COMPILER_LAUNCHER=ccache'] : [];
  const env = { ...process.env, CCACHE_BASEDIR: ROOT, CCACHE_NOHASHDIR: '1' };
  execFileSync('cmake', ['-S', ROOT, '-B', dir, '-G', 'Ninja', `-DQB_VERSION=${version}`,
    `-DQB_UPDATE_PUBLIC_KEYS=${keys.map((k) => k.line).join(';')}`, '-DQB_BUILD_TESTS=OFF', '-DQB_BUILD_BENCH=OFF',
    '-DCMAKE_BUILD_TYPE=RelWithDebInfo', ...launcher], { stdio: 'ignore', env });
  execFileSync('cmake', ['--build', dir, '-j2', '--target', 'quillbeam-workbench'], { stdio: 'inherit', env });
  const copy = path.join(BUILDS, `quillbeam-workbench-${version}`);
  fs.copyFileSync(path.join(dir, 'quillbeam-workbench'), copy);
  return copy;
}

/** The installed layout: the program with the sidecar and its page scripts beside it. */
function installFolder(folder, program) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, 'sidecar'), { recursive: true });
  fs.copyFileSync(program, path.join(folder, 'quillbeam-workbench'));
  fs.chmodSync(path.join(folder, 'quillbeam-workbench'), 0o755);
  const dist = path.join(ROOT, 'sidecar', 'dist');
  for (const file of fs.readdirSync(dist)) fs.copyFileSync(path.join(dist, file), path.join(folder, 'sidecar', file));
}

function sign(keys, file, trustedComment) {
  const sig = `${file}.${crypto.randomUUID()}.minisig`;
  execFileSync('minisign', ['-S', '-s', keys.key, '-m', file, '-x', sig, '-t', trustedComment], { stdio: 'ignore' });
  return fs.readFileSync(sig).toString('base64');
}

// ---- the update server --------------------------------------------------------------------

/** A certificate for 127.0.0.1 from the test CA. */
function serverCertificate() {
  const { dir, caFile } = testCertificates();
  const file = (name) => path.join(dir, name);
  if (!fs.existsSync(file('update.pem'))) {
    const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', file('update.key'), '-out', file('update.csr'));
    fs.writeFileSync(file('update.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
    openssl('x509', '-req', '-in', file('update.csr'), '-CA', caFile, '-CAkey', file('ca.key'), '-CAcreateserial',
      '-days', '30', '-extfile', file('update.ext'), '-out', file('update.pem'));
  }
  return { caFile, cert: fs.readFileSync(file('update.pem')), key: fs.readFileSync(file('update.key')) };
}

class UpdateServer {
  constructor() {
    this.files = new Map();
    this.requests = [];
  }
  async start() {
    const { cert, key, caFile } = serverCertificate();
    this.caFile = caFile;
    this.server = https.createServer({ cert, key }, (req, res) => {
      this.requests.push(req.url);
      const body = this.files.get(req.url);
      if (!body) return res.writeHead(404).end();
      res.writeHead(200, { 'content-length': body.length }).end(body);
    });
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.origin = `https://127.0.0.1:${this.server.address().port}`;
  }
  /** Offers `version` with this package and signature. */
  offer(version, pkg, signature) {
    const manifest = {
      version, notes: '测试版本', pub_date: '2026-12-01T00:00:00Z',
      platforms: { [TARGET]: { url: this.origin + PACKAGE_PATH, signature } },
    };
    this.files.set(MANIFEST_PATH, Buffer.from(JSON.stringify(manifest)));
    this.files.set(PACKAGE_PATH, pkg);
  }
  close() {
    this.server?.closeAllConnections?.();
    return new Promise((resolve) => this.server ? this.server.close(resolve) : resolve());
  }
}


async function chooseTrayUpdate() {
  const icon = await waitFor(trayIcon, { what: 'the mark in the tray', timeout: 30_000 });
  await xdotool('mousemove', icon.x, icon.y);
  const menu = await openMenu(() => xdotool('click', 3));
  await chooseItem(menu, UPDATE_ITEM);
}

// ---- the program --------------------------------------------------------------------------

function updatesLog(profile) {
  try {
    return fs.readFileSync(path.join(profile.configDir, 'updates.log'), 'utf8');
  } catch {
    return '';
  }
}

function notificationAfter(count, title) {
  return waitFor(() => sentNotifications().slice(count).find((n) => n.title === title),
    { what: `the notification "${title}"`, timeout: 60_000 });
}

/** The process now running the program in `folder` (the one an update started). */
function programIn(folder) {
  const exe = path.join(folder, 'quillbeam-workbench');
  return liveProcesses().find((p) => {
    try {
      return fs.readlinkSync(`/proc/${p.pid}/exe`) === exe;
    } catch {
      return false;
    }
  });
}

/** Takes over the program an update started in place of `old` (same profile and DevTools port). */
async function adoptRestarted(old, folder) {
  const found = await waitFor(() => programIn(folder), { what: 'the restarted program', timeout: 60_000 });
  const wb = new Workbench(old.profile, `${old.name}-restarted`, [], old.env);
  wb.port = old.port;
  wb.pgid = found.pgrp;
  wb.logPath = old.logPath;
  wb.exitStatus = null;
  await wb.attachFixed();
  return wb;
}

/** Stops the program an update started from `folder` (adopted or not), with its processes. */
async function stopRestarted(folder, wb) {
  for (const page of wb?.pages.values() ?? []) await page.close();
  const found = programIn(folder);
  if (!found) return;
  try {
    process.kill(-found.pgrp, 'SIGTERM');
  } catch {}
  await waitFor(() => !liveProcesses().some((p) => p.pgrp === found.pgrp), { what: 'the restarted program gone', timeout: 15_000 });
}

async function appVersion(wb) {
  return (await wb.view('tabbar').evaluate("window.quillbeam.invoke('app_info')")).version;
}

// ---- the tests ----------------------------------------------------------------------------

describe('self-update', { timeout: 60 * 60_000 }, () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-e2e-update-'));
  const server = new UpdateServer();
  let trusted, stranger, oldProgram, pkg, trayer, site, web;

  before(async () => {
    trusted = minisignKeys('trusted');
    stranger = minisignKeys('stranger');
    const newProgram = buildProgram('2.3.0', [trusted]);
    oldProgram = buildProgram('2.2.1', [trusted]);
    const packRoot = path.join(work, 'pack');
    installFolder(path.join(packRoot, 'quillbeam-workbench'), newProgram);
    const pkgFile = path.join(work, 'quillbeam-workbench-2.3.0.tar.gz');
    execFileSync('tar', ['-C', packRoot, '-czf', pkgFile, 'quillbeam-workbench']);
    pkg = { file: pkgFile, bytes: fs.readFileSync(pkgFile) };
    await server.start();
    trayer = spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'pixel', '--width', '96',
      '--heighttype', 'pixel', '--height', '32'], { stdio: 'ignore' });
    site = await startDemoSite();
    web = await startTestServer();
  }, { timeout: 60 * 60_000 });

  after(async () => {
    trayer?.kill();
    await server.close();
    await site?.close?.();
    await web?.close();
    fs.rmSync(work, { recursive: true, force: true });
  });

  /** An installed 2.2.1 in a folder of its own, started on `profile`. */
  async function startInstalled(name, { profile, env = {} } = {}) {
    const folder = path.join(work, name, 'quillbeam-workbench');
    installFolder(folder, oldProgram);
    const wb = new Workbench(profile ?? await Profile.create(name), name, [], {
      QUILLBEAM_UPDATE_URL: server.origin + MANIFEST_PATH,
      SSL_CERT_FILE: server.caFile,
      ...env,
    });
    wb.binary = path.join(folder, 'quillbeam-workbench');
    await wb.start();
    return { wb, folder };
  }

  test('checks by itself, then from the tray: nothing new, and bad releases refused', async () => {
    server.offer('2.2.1', pkg.bytes, sign(trusted, pkg.file, 'version:2.2.1'));
    const { wb } = await startInstalled('check');
    try {
      assert.equal(await appVersion(wb), '2.2.1');
      // The automatic check 20 s after start: logged, nothing shown.
      const shown = sentNotifications().length;
      await waitFor(() => updatesLog(wb.profile).includes(' up to date\n'), { what: 'up to date', timeout: 60_000 });
      assert.ok(server.requests.includes(MANIFEST_PATH));
      assert.ok(!server.requests.includes(PACKAGE_PATH), 'the same version is not downloaded');

      await chooseTrayUpdate();
      const upToDate = await notificationAfter(shown, '已经是最新版本');
      assert.equal(upToDate.body, '翠屿引擎工作台 2.2.1');

      const tampered = Buffer.from(pkg.bytes);
      tampered[tampered.length >> 1] ^= 0x01;
      const refusals = [
        ['signed with a key the program does not trust',
          () => server.offer('2.3.0', pkg.bytes, sign(stranger, pkg.file, 'version:2.3.0')), '更新包的签名密钥不受信任', 'untrusted-key'],
        ['tampered package',
          () => server.offer('2.3.0', tampered, sign(trusted, pkg.file, 'version:2.3.0')), '更新包的签名不对', 'bad-signature'],
        ['an older signed release offered as 2.3.0',
          () => server.offer('2.3.0', pkg.bytes, sign(trusted, pkg.file, 'version:2.1.0')),
          '签名的版本（2.1.0）和更新说明的版本（2.3.0）不一致', 'bad-signature'],
      ];
      for (const [what, arrange, text, code] of refusals) {
        arrange();
        const before = sentNotifications().length;
        await chooseTrayUpdate();
        const failed = await notificationAfter(before, '检查更新没成功');
        assert.ok(failed.body.startsWith(text) && failed.body.endsWith('。稍后再试，或到官网下载新版本。'), `${what}: ${failed.body}`);
        assert.ok(updatesLog(wb.profile).includes(` check failed (${code}): ${text}`), `${what}: ${updatesLog(wb.profile)}`);
        wb.assertRunning();
        assert.equal(await appVersion(wb), '2.2.1');
      }
    } finally {
      await wb.stop();
      wb.profile.remove();
    }
  });

  test('a newer release is downloaded, installed from the tray and runs with the tabs and connection kept', async () => {
    server.offer('2.3.0', pkg.bytes, sign(trusted, pkg.file, 'timestamp:1\tversion:2.3.0'));
    const profile = await connectedProfile(site, 'update-install');
    const { wb, folder } = await startInstalled('install', { profile });
    let restarted;
    try {
      await waitForBackOffice(wb.view('main'), site);
      const bar = wb.view('tabbar');
      const url = web.url('shop', '/page');
      const tab = await bar.evaluate("window.quillbeam.invoke('tabs_new')");
      await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(tab)}, url: ${JSON.stringify(url)} })`);
      await waitFor(() => wb.profile.readConfig()?.tabs?.web?.some((w) => w.url === url), { what: 'the tab saved' });

      const shown = sentNotifications().length;
      await chooseTrayUpdate();
      const ready = await notificationAfter(shown, '翠屿引擎工作台 2.3.0 已下载好');
      assert.equal(ready.body, '在右下角托盘菜单点“重启并更新”，几秒钟就好；正在跑的任务重启后接着跑。');
      assert.ok(updatesLog(profile).includes(' downloaded 2.3.0\n'));

      await chooseTrayUpdate();
      await waitFor(() => wb.exitStatus, { what: 'the old program ended', timeout: 60_000 });
      assert.ok(updatesLog(profile).includes(' installing 2.3.0\n'));
      restarted = await adoptRestarted(wb, folder);
      assert.equal(await appVersion(restarted), '2.3.0');
      await waitForBackOffice(restarted.view('main'), site, { timeout: 60_000 });
      const snap = await restarted.waitForSnapshot((s) => s.tabs.some((t) => t.kind === 'web'), { what: 'the web tab' });
      assert.deepEqual(snap.tabs.filter((t) => t.kind === 'web').map((t) => t.url), [url]);
      assert.deepEqual(fs.readdirSync(path.dirname(folder)), ['quillbeam-workbench'], 'the old version removed');
    } finally {
      await stopRestarted(folder, restarted);
      await wb.stop();
      profile.remove();
    }
  });

  test('with QUILLBEAM_UPDATE_TEST_INSTALL the download is installed at once', async () => {
    server.offer('2.3.0', pkg.bytes, sign(trusted, pkg.file, 'version:2.3.0'));
    const shown = sentNotifications().length;
    const { wb, folder } = await startInstalled('test-install', { env: { QUILLBEAM_UPDATE_TEST_INSTALL: '1' } });
    let restarted;
    try {
      await waitFor(() => wb.exitStatus, { what: 'the old program ended after the automatic check', timeout: 90_000 });
      const log = updatesLog(wb.profile);
      assert.ok(log.indexOf(' downloaded 2.3.0\n') < log.indexOf(' installing 2.3.0\n'), log);
      restarted = await adoptRestarted(wb, folder);
      assert.equal(await appVersion(restarted), '2.3.0');
      assert.ok(!sentNotifications().slice(shown).some((n) => n.title.includes('已下载好')));
    } finally {
      await stopRestarted(folder, restarted);
      await wb.stop();
      wb.profile.remove();
    }
  });
});
