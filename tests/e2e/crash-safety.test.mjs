// The program killed outright (SIGKILL to its whole process group) at random moments while it
// saves: new tabs, splits by drag and drop, merges, closes, divider ratios and theme changes
// fired one after another, and in the first round a connection to the site meanwhile. After every kill config.json is whole JSON and the next start shows
// the workspace it holds. A full disk under the config folder makes a save fail with a log
// line while the old file stays as it was.
//   tests/e2e/run tests/e2e/crash-safety.test.mjs   (QB_CRASH_KILLS=n for more rounds, QB_SEED)
import { describe, test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { APP_ID, Profile, startWorkbench } from './lib/program.mjs';
import { useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { useTestServer } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { seededRandom } from '../reliability/random.mjs';

const KILLS = Number(process.env.QB_CRASH_KILLS ?? 4);
const SEED = Number(process.env.QB_SEED ?? Date.now() % 1_000_000);

// The panes a start rebuilds from a saved tree: "main" and leaves naming a saved web tab, each
// once. A pane that held a tab still without an address ("web:blank") is not brought back.
function restoredPanes(node, webCount, seen = new Set()) {
  if (!node || typeof node !== 'object') return 0;
  if (!('tab' in node)) return restoredPanes(node.a, webCount, seen) + restoredPanes(node.b, webCount, seen);
  const index = /^web:(\d+)$/.exec(node.tab)?.[1];
  const kept = node.tab === 'main' || (index !== undefined && Number(index) < webCount);
  if (!kept || seen.has(node.tab)) return 0;
  seen.add(node.tab);
  return 1;
}

function workbenchLog(profile) {
  try {
    return fs.readFileSync(path.join(profile.dir, 'state', APP_ID, 'logs', 'workbench.log'), 'utf8');
  } catch {
    return '';
  }
}

/** What the tab bar shows after a start: the web tabs' addresses in order and the pane count. */
async function shown(wb, expected) {
  return wb.waitForSnapshot(
    (s) => s.tabs.filter((t) => t.kind === 'web').length === expected.web.length && s.panes.length === expected.panes,
    { timeout: 20_000, what: `${expected.web.length} web tabs in ${expected.panes} panes from ${JSON.stringify(expected.root)}` },
  );
}

// One burst of saving actions, run in the tab bar page without waiting between them, so the
// kill lands in the middle of some write. `plan` is made by the test's seeded generator.
const BURST = `async (plan, urls) => {
  const q = window.quillbeam;
  for (const step of plan) {
    try {
      const s = await q.invoke('tabs_state');
      const web = s.tabs.filter((t) => t.kind === 'web');
      const pane = s.panes[step.n % s.panes.length].pane;
      switch (step.kind) {
        case 'open': {
          if (web.length >= 8) break;
          const id = await q.invoke('tabs_new');
          await q.invoke('tabs_navigate', { id, url: urls[step.n % urls.length] });
          break;
        }
        case 'split':
          if (!web.length || s.panes.length >= 4) break;
          await q.invoke('tabs_drag_start', { id: web[step.n % web.length].id, kind: 'tab' });
          await q.invoke('tabs_drop', { pane, zone: ['left', 'right', 'top', 'bottom'][step.n % 4] });
          break;
        case 'merge':
          if (s.panes.length < 2) break;
          await q.invoke('tabs_drop_bar', { id: s.panes[step.n % s.panes.length].tab, index: step.n % 3 });
          break;
        case 'ratio':
          if (!s.dividers.length) break;
          await q.invoke('tabs_set_ratio', { id: s.dividers[step.n % s.dividers.length].id, ratio: step.ratio, save: true });
          break;
        case 'theme':
          await q.invoke('bridge_settings', { patch: { theme: ['light', 'dark', 'system'][step.n % 3] } });
          break;
        case 'close':
          if (web.length > 1) await q.invoke('tabs_close', { id: web[step.n % web.length].id });
          break;
      }
    } catch (e) {
      // A refused step (a drop the layout does not allow) is part of the walk.
    }
  }
  return true;
}`;

describe('killed while saving', { timeout: 120_000 + KILLS * 60_000 }, () => {
  const web = useTestServer();
  const site = useDemoSite();
  const profiles = [];
  after(() => profiles.forEach((p) => p.remove()));

  test(`${KILLS} kills leave config.json whole and the next start shows what it holds (seed ${SEED})`, async (t) => {
    const random = seededRandom(SEED);
    const profile = await Profile.create('crash');
    profiles.push(profile);
    const urls = ['/page', '/second', '/'].flatMap((p) => ['shop', 'other'].map((host) => web.server.url(host, p)));
    let saves = 0;
    for (let round = 0; round <= KILLS; round++) {
      const before = profile.readConfig(); // throws on a torn file
      const expected = before?.tabs
        ? { web: before.tabs.web, panes: Math.max(1, restoredPanes(before.tabs.root, before.tabs.web.length)), root: before.tabs.root }
        : { web: [], panes: 1 };
      const wb = await startWorkbench({ profile, name: `crash-${round}` });
      try {
        const snap = await shown(wb, expected);
        assert.deepEqual(
          snap.tabs.filter((tab) => tab.kind === 'web').map((tab) => tab.url),
          expected.web.map((tab) => tab.url),
          `round ${round}: the web tabs of the saved workspace, in order`,
        );
        if (before?.settings?.theme) {
          const theme = before.settings.theme === 'system' ? null : before.settings.theme;
          const bar = await wb.tabbar();
          if (theme) await bar.waitFor(`document.documentElement.dataset.theme === '${theme}'`);
        }
        // Connected in the killed run (its answer came): the site was saved beside the workspace.
        if (before?.site) await waitForBackOffice(wb.view('main'), site.current, { timeout: 30_000 });
        if (round === KILLS) break;

        const plan = Array.from({ length: 40 }, () => ({
          kind: random.pick(['open', 'open', 'split', 'merge', 'ratio', 'ratio', 'theme', 'close']),
          n: random.int(0, 1000),
          ratio: 0.2 + random.next() * 0.6,
        }));
        const bar = await wb.tabbar();
        const written = fs.existsSync(profile.configPath) ? fs.statSync(profile.configPath).mtimeMs : 0;
        const burst = bar.evaluate(`(${BURST})(${JSON.stringify(plan)}, ${JSON.stringify(urls)})`).catch(() => {});
        // The first round also connects to the site meanwhile: another writer of config.json.
        let connected = false;
        if (round === 0) {
          const { code } = await site.current.newCode();
          wb.view('main')
            .evaluate(`window.quillbeam.invoke('connect_site', { site: ${JSON.stringify(site.current.origin)}, code: '${code}' })`)
            .then(() => (connected = true), () => {});
        }
        // Some saves have happened before the kill, and it lands among the others.
        await waitFor(() => fs.existsSync(profile.configPath) && fs.statSync(profile.configPath).mtimeMs !== written, {
          what: 'a save during the burst',
        });
        await new Promise((resolve) => setTimeout(resolve, random.int(0, 400)));
        if (round === 0) await waitFor(() => connected, { timeout: 30_000, what: 'connected' });
        process.kill(-wb.pgid, 'SIGKILL');
        await wb.exited;
        await burst;
        // An answered connection is in the file whatever the workspace saves did around it.
        if (connected) assert.equal(profile.readConfig().site, site.current.origin, 'the site kept beside the workspace');
        saves += 1;
      } finally {
        await wb.stop();
      }
      const text = fs.readFileSync(profile.configPath, 'utf8');
      assert.doesNotThrow(() => JSON.parse(text), `round ${round}: config.json is whole JSON:\n${text.slice(-200)}`);
      assert.ok(!/config\.json\.bad-/.test(fs.readdirSync(profile.configDir).join(' ')), 'nothing was set aside as unreadable');
    }
    assert.equal(saves, KILLS);
    assert.doesNotMatch(workbenchLog(profile), /工作区保存失败|配置文件无法读取/);
  });
});

// A tmpfs of a few KiB mounted on the config folder; root with mount rights needed, else skipped.
function mountSmallDisk(folder) {
  fs.mkdirSync(folder, { recursive: true });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', folder], { stdio: 'pipe' });
    return true;
  } catch (e) {
    return false;
  }
}

describe('a full disk under the config folder', { timeout: 180_000 }, () => {
  const web = useTestServer();
  const profiles = [];
  after(() => profiles.forEach((p) => p.remove()));

  test('a save fails with a log line, the page gets the error, and the old file stays whole', async (t) => {
    const profile = await Profile.create('full-disk');
    profiles.push(profile);
    if (!mountSmallDisk(profile.configDir)) {
      t.skip('no tmpfs can be mounted here (needs root with mount rights)');
      return;
    }
    t.after(() => execFileSync('umount', ['-l', profile.configDir]));
    const wb = await startWorkbench({ profile, name: 'full-disk' });
    try {
      const bar = await wb.tabbar();
      const url = web.server.url('shop', '/page');
      await bar.evaluate(`(async () => {
        const id = await window.quillbeam.invoke('tabs_new');
        await window.quillbeam.invoke('tabs_navigate', { id, url: ${JSON.stringify(url)} });
      })()`);
      await waitFor(() => profile.readConfig()?.tabs?.web?.length === 1, { what: 'the first tab saved' });
      const saved = fs.readFileSync(profile.configPath, 'utf8');

      // Fill what is left of the disk.
      const filler = path.join(profile.configDir, 'filler');
      const fd = fs.openSync(filler, 'w');
      try {
        for (const size of [65536, 4096, 1]) {
          try {
            for (;;) fs.writeSync(fd, Buffer.alloc(size, 1));
          } catch (e) {
            assert.equal(e.code, 'ENOSPC');
          }
        }
      } finally {
        fs.closeSync(fd);
      }

      await bar.evaluate(`(async () => {
        const id = await window.quillbeam.invoke('tabs_new');
        await window.quillbeam.invoke('tabs_navigate', { id, url: ${JSON.stringify(web.server.url('other', '/second'))} });
      })()`);
      await waitFor(() => /工作区保存失败：设置没能保存 — No space left on device/.test(workbenchLog(profile)), {
        what: 'the failed save in workbench.log',
      });
      // The page hears our words and its code; the system's words are in the log only.
      const settings = await bar.evaluate(`window.quillbeam.request('bridge_settings', { patch: { theme: 'dark' } })
        .then(() => 'saved', (failure) => failure)`);
      assert.deepEqual(settings, { code: 'io', text: '设置没能保存' });
      await waitFor(() => /命令 bridge_settings 失败：设置没能保存 — No space left on device/.test(workbenchLog(profile)), {
        what: "the command's failure in workbench.log",
      });
      assert.equal(fs.readFileSync(profile.configPath, 'utf8'), saved, 'the old file is untouched');
      assert.deepEqual(fs.readdirSync(profile.configDir).filter((n) => n.endsWith('.tmp')), [], 'no partial file left');

      // Room again: the next save goes through with everything the workspace now has.
      fs.rmSync(filler);
      await bar.evaluate(`(async () => {
        const id = await window.quillbeam.invoke('tabs_new');
        await window.quillbeam.invoke('tabs_navigate', { id, url: ${JSON.stringify(web.server.url('shop', '/second'))} });
      })()`);
      await waitFor(() => profile.readConfig()?.tabs?.web?.length === 3, { what: 'all three tabs saved once there is room' });
    } finally {
      await wb.stop();
    }
  });
});
