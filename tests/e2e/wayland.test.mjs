// The workbench as a native Wayland client: a headless Wayland compositor (weston) of the
// test's own, the program on Qt's Wayland platform with no X display at all. It starts, shows
// the connect screen and a web tab, a tab dragged onto a pane's edge splits it, and a second
// launch with --show is handed to the running one. Where the desktop portal offers global
// shortcuts (a stand-in of ours on the suite's bus), the hot key is bound through it.
// Pictures come from the pages themselves (DevTools), since the compositor draws nowhere a test
// can look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useDesktopPortal } from './lib/desktop-portal.mjs';
import { ARTIFACTS } from './lib/program.mjs';
import { hoverTo, inPane, startTabDrag } from './lib/pointer.mjs';
import { launchAgain } from './lib/processes.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { useTestServer, useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const hasWeston = (() => {
  try {
    execFileSync('weston', ['--version'], { stdio: 'ignore' });
    return fs.existsSync('/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so');
  } catch {
    return false;
  }
})();
const skip = hasWeston ? false : 'weston or Qt\'s Wayland platform is missing (scripts/deps --test installs them)';

/**
 * A headless compositor for the enclosing group; returns the environment that puts the
 * program on it.
 */
function useWeston() {
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-wayland-'));
  fs.chmodSync(runtime, 0o700);
  const socket = path.join(runtime, 'wayland-qb');
  let weston;
  before(async () => {
    weston = spawn('weston', ['--backend=headless-backend.so', '--socket=wayland-qb', '--width=1400', '--height=900', '--idle-time=0'], {
      env: { ...process.env, XDG_RUNTIME_DIR: runtime },
      stdio: 'ignore',
    });
    await waitFor(() => fs.existsSync(socket), { what: 'the compositor\'s socket' });
  });
  after(() => {
    weston?.kill();
    fs.rmSync(runtime, { recursive: true, force: true });
  });
  // QT_IM_MODULE: the headless compositor has no seat (no keyboard), and Qt's Wayland text input
  // then dereferences the missing keyboard when a text box takes the focus; a desktop always has one.
  return { DISPLAY: '', QT_QPA_PLATFORM: 'wayland', WAYLAND_DISPLAY: socket, XDG_SESSION_TYPE: 'wayland', QT_IM_MODULE: 'none' };
}

async function shoot(page, name) {
  const { data } = await page.client.Page.captureScreenshot({ format: 'png' });
  const file = path.join(ARTIFACTS, `${name}.png`);
  fs.writeFileSync(file, Buffer.from(data, 'base64'));
  return file;
}

async function desktopInfo(wb) {
  return (await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('app_info')`)).desktop;
}

describe('on a Wayland desktop', { timeout: 180_000, skip }, () => {
  const wayland = useWeston();
  const web = useTestServer();
  const run = useWorkbench({ name: 'wayland', env: wayland });

  test('starts on the Wayland platform and shows the connect screen', async () => {
    const { wb } = run;
    const log = fs.readFileSync(wb.logPath, 'utf8');
    assert.doesNotMatch(log, /could not connect to display/i, 'no X connection tried');
    const main = wb.view('main');
    await main.waitFor(`document.querySelector('h1')?.textContent === '连接你的网站'`, { what: 'the connect screen' });
    await shoot(main, 'wayland-connect');
    // No tray, no portal with global shortcuts and no system-wide key for the program here:
    // the settings are told why, and what to do instead.
    const desktop = await desktopInfo(wb);
    assert.equal(desktop.hotKey, false);
    assert.match(desktop.hotKeyNote, /^这个桌面不让程序自己注册全局快捷键.*quillbeam-workbench --show/);
  });

  test('a web tab loads, and dragging it onto the right edge gives it a pane of its own', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    const url = web.server.url('shop', '/page');
    const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(id)}, url: ${JSON.stringify(url)} })`);
    await (await wb.page(url)).waitFor(`document.readyState === 'complete'`);
    await wb.waitForSnapshot((s) => s.tabs.some((t) => t.id === id && t.url === url && !t.loading), { what: `${id} loaded` });

    const pointer = await startTabDrag(wb, id);
    const [pane] = (await wb.snapshot()).panes;
    const edge = inPane(pane.rect, 0.9, 0.5);
    await hoverTo(wb, pointer, edge.x, edge.y, 'right');
    await pointer.release();
    const snap = await wb.waitForSnapshot((s) => s.panes.length === 2 && s.drag === null, { what: 'two panes' });
    assert.deepEqual(snap.panes.map((p) => p.tab), ['main', id]);
    await shoot(bar, 'wayland-tabbar-two-panes');
  });

  test('a second launch with --show is handed to the running workbench', async () => {
    const { wb } = run;
    const second = await launchAgain(wb.profile, ['--show'], { env: wayland });
    assert.equal(second.code, 0, second.output);
    assert.equal(wb.exitStatus, null, 'the running one goes on');
    await wb.waitForSnapshot((s) => s.panes.length === 2, { what: 'its workspace as it was' });
  });
});

// A desktop like Plasma's: a notification area and a portal with global shortcuts, whose
// person gives the workbench's shortcut another key than the one it suggested.
describe('on a Wayland desktop whose portal has global shortcuts', { timeout: 180_000, skip }, () => {
  const wayland = useWeston();
  const portal = useDesktopPortal(['--tray', '--trigger', 'Ctrl+Alt+Space']);
  const site = useDemoSite();
  // Started in the tray: the portal's key is what brings it up.
  const run = useConnectedWorkbench(site, 'wayland-portal', { env: wayland, args: ['--hidden'] });
  const visibility = (wb) => wb.view('main').evaluate('document.visibilityState');

  test('binds the hot key through the portal and says which key the system gave it', async () => {
    const { wb } = run;
    const bound = await portal.current.waitForEvent((e) => e.event === 'bound', { what: 'the shortcut bound' });
    const { events } = portal.current;
    assert.deepEqual(events.filter((e) => e.event === 'registered').map((e) => e.app_id), ['cn.fernvale.quillbeam.workbench'],
      'named by its desktop entry');
    assert.ok(events.findIndex((e) => e.event === 'registered') < events.findIndex((e) => e.event === 'session'),
      'named before its session');
    assert.deepEqual(bound.shortcuts, [{ id: 'open-workbench', description: '打开工作台', preferred_trigger: 'ALT+space' }]);
    const desktop = await waitFor(async () => {
      const info = await desktopInfo(wb);
      return info.hotKey && info;
    }, { what: 'the hot key reported' });
    assert.equal(desktop.hotKeyTrigger, 'Ctrl+Alt+Space', 'the key the portal bound, not the one suggested');
    assert.match(desktop.hotKeyNote, /由系统管理：按 Ctrl\+Alt\+Space/);
    assert.doesNotMatch(desktop.hotKeyNote, /--show/);
    assert.equal(wb.readConfig()?.settings?.shortcut, 'Ctrl+Alt+Space');
  });

  test('a press of the key brings the window up from the tray', async () => {
    const { wb } = run;
    assert.equal(await visibility(wb), 'hidden', 'started in the tray');
    await portal.current.send({ do: 'activate', id: 'open-workbench' });
    await wb.view('main').waitFor(`document.visibilityState === 'visible'`, { what: 'the window shown' });
  });

  test('the back office\'s settings page shows the key and the note', async () => {
    const { wb } = run;
    // Shown by the key in the test before: a hidden page draws no picture.
    assert.equal(await visibility(wb), 'visible', 'the window is up');
    const main = wb.view('main');
    await waitForBackOffice(main, site.current);
    await main.evaluate(`location.href = '/admin/workbench'`);
    await main.waitFor(`document.querySelector('[data-testid=desktop-hotkey]')?.textContent.includes('Ctrl+Alt+Space')`,
      { what: 'the hot key on the settings page' });
    const text = await main.evaluate(`document.querySelector('[data-testid=this-computer]').innerText`);
    assert.match(text, /全局快捷键：Ctrl\+Alt\+Space/);
    assert.match(text, /由系统管理/);
    await shoot(main, 'wayland-portal-settings');
  });

  test('a key changed in the system\'s settings, then the session ended by the portal', async () => {
    const { wb } = run;
    await portal.current.send({ do: 'change', trigger: 'Super+Space' });
    await waitFor(async () => (await desktopInfo(wb)).hotKeyTrigger === 'Super+Space', { what: 'the new key reported' });
    assert.equal(wb.readConfig()?.settings?.shortcut, 'Super+Space');
    await portal.current.send({ do: 'close' });
    const desktop = await waitFor(async () => {
      const info = await desktopInfo(wb);
      return !info.hotKey && info;
    }, { what: 'the hot key gone' });
    assert.match(desktop.hotKeyNote, /收回.*quillbeam-workbench --show/);
  });
});

describe('on a Wayland desktop whose portal is refused the shortcut', { timeout: 120_000, skip }, () => {
  const wayland = useWeston();
  const portal = useDesktopPortal(['--refuse']);
  const run = useWorkbench({ name: 'wayland-portal-refused', env: wayland });

  test('the settings say so and how to bind a key instead; no key is recorded', async () => {
    const { wb } = run;
    await portal.current.waitForEvent((e) => e.event === 'bound', { what: 'the shortcut asked for' });
    const desktop = await waitFor(async () => {
      const info = await desktopInfo(wb);
      return /系统没有给/.test(info.hotKeyNote ?? '') && info;
    }, { what: 'the refusal reported' });
    assert.equal(desktop.hotKey, false);
    assert.match(desktop.hotKeyNote, /quillbeam-workbench --show/);
    assert.equal(wb.readConfig()?.settings?.shortcut, undefined);
  });
});
