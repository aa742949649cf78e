// The Debian package on this machine: apt installs it with what it depends on, the installed
// program starts from /usr/bin with the system's node running its installed sidecar, and
// removing the package leaves nothing of it behind. Needs root, apt and the package made by
// scripts/package; tests/package/run starts it on a virtual screen.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { BINARY, ROOT, startWorkbench } from '../e2e/lib/program.mjs';
import { childrenOf } from '../e2e/lib/processes.mjs';

const execFileP = promisify(execFile);
const PACKAGE = 'quillbeam-workbench';
const FOLDER = '/opt/quillbeam-workbench';
const packagesDir = path.join(ROOT, process.env.QB_BUILD_DIR ?? 'build', 'packages');
const deb = fs.existsSync(packagesDir) ? fs.readdirSync(packagesDir).find((f) => f.endsWith('.deb')) : undefined;

async function run(command, args) {
  const { stdout } = await execFileP(command, args, {
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
    maxBuffer: 64 << 20,
  });
  return stdout;
}

async function installedVersion() {
  const status = await execFileP('dpkg-query', ['-W', '-f=${Status} ${Version}', PACKAGE]).catch(() => null);
  const match = status?.stdout.match(/^install ok installed (\S+)/);
  return match ? match[1] : null;
}

/** Files of the package's own names anywhere in the system's folders. */
function leftovers() {
  const found = [];
  const walk = (dir, depth) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const full = path.join(dir, e.name);
      if (/quillbeam/i.test(e.name)) found.push(full);
      else if (e.isDirectory() && !e.isSymbolicLink() && depth > 0) walk(full, depth - 1);
    }
  };
  for (const root of ['/opt', '/usr', '/etc', '/var/lib/dpkg/info']) walk(root, 8);
  return found;
}

const why = process.getuid() !== 0 ? 'needs root for apt' : !deb ? `no .deb in ${packagesDir}: run scripts/package` : null;

describe('the .deb', { skip: why ?? false, timeout: 600_000 }, () => {
  let owned = [];
  after(async () => {
    // Never leave it installed, whatever failed.
    if (await installedVersion()) await run('apt-get', ['purge', '-y', '-qq', PACKAGE]).catch(() => {});
  });

  test('installs with apt, with the program, its sidecar, the desktop entry and the icons', async () => {
    assert.equal(await installedVersion(), null, `${PACKAGE} is installed already; remove it first`);
    assert.deepEqual(leftovers(), [], 'files of the package before it was installed');
    await run('apt-get', ['install', '-y', '-qq', '--no-install-recommends', path.join(packagesDir, deb)]);
    assert.match(await installedVersion(), /^\d+\.\d+\.\d+$/);

    owned = (await run('dpkg-query', ['-L', PACKAGE])).split('\n').filter((p) => p.includes('quillbeam'));
    for (const file of [
      `${FOLDER}/quillbeam-workbench`,
      `${FOLDER}/sidecar/main.mjs`,
      `${FOLDER}/page-scripts/wa-inject.js`,
      '/usr/bin/quillbeam-workbench',
      '/usr/share/applications/cn.fernvale.quillbeam.workbench.desktop',
      '/usr/share/icons/hicolor/256x256/apps/cn.fernvale.quillbeam.workbench.png',
    ])
      assert.ok(owned.includes(file), `${file} is not in the package`);
    assert.equal(fs.realpathSync('/usr/bin/quillbeam-workbench'), `${FOLDER}/quillbeam-workbench`);

    const entry = fs.readFileSync('/usr/share/applications/cn.fernvale.quillbeam.workbench.desktop', 'utf8');
    assert.match(entry, /^Exec=\/usr\/bin\/quillbeam-workbench %u$/m);
    assert.match(entry, /^MimeType=x-scheme-handler\/quillbeam;$/m);
    assert.match(entry, /^Icon=cn\.fernvale\.quillbeam\.workbench$/m);
    const depends = await run('dpkg-query', ['-W', '-f=${Depends}', PACKAGE]);
    for (const name of ['nodejs', 'libqt6webenginecore6', 'libqt6webenginecore6-bin', 'qt6-translations-l10n', 'ca-certificates']) assert.match(depends, new RegExp(`\\b${name}\\b`));
  });

  test('the installed program starts, with the system node running the installed sidecar', async () => {
    assert.equal(BINARY, '/usr/bin/quillbeam-workbench', 'tests/package/run points the suite at the installed program');
    const wb = await startWorkbench({ name: 'installed' });
    try {
      const bar = await wb.tabbar();
      await bar.waitFor(`document.querySelector('nav.tabbar [role=tab]') !== null && document.fonts.status === 'loaded'`, {
        timeout: 30_000,
        what: 'the tab bar drawn',
      });
      const sidecar = await (async () => {
        for (let i = 0; i < 150; i += 1) {
          const child = childrenOf(wb.child.pid).find((c) => c.cmdline.some((a) => a.endsWith('main.mjs')));
          if (child) return child;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return null;
      })();
      assert.ok(sidecar, 'no sidecar started');
      assert.equal(sidecar.cmdline[1], `${FOLDER}/sidecar/main.mjs`);
      assert.equal(fs.realpathSync(`/proc/${sidecar.pid}/exe`), fs.realpathSync((await run('sh', ['-c', 'command -v node'])).trim()));
      assert.equal(await wb.view('main').evaluate(`window.quillbeam.invoke('app_info').then((i) => typeof i.version)`), 'string');
      await bar.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
      console.log(`screenshot: ${await wb.screenshot('package-installed')}`);
    } finally {
      await wb.stop();
      wb.profile.remove();
    }
    wb.assertNoPageErrors();
  });

  test('removing it leaves nothing behind', async () => {
    await run('apt-get', ['purge', '-y', '-qq', PACKAGE]);
    assert.equal(await installedVersion(), null);
    assert.deepEqual(owned.filter((p) => fs.existsSync(p)), [], 'files of the package still there');
    assert.deepEqual(leftovers(), [], 'files of the package left behind');
    // The system's caches that name the entry (made by the desktop's own package triggers).
    for (const cache of ['/usr/share/applications/mimeinfo.cache'])
      if (fs.existsSync(cache)) assert.doesNotMatch(fs.readFileSync(cache, 'utf8'), /quillbeam/, cache);
  });
});
