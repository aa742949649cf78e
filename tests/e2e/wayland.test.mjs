// The workbench as a native Wayland client: a headless Wayland compositor (weston) of the
// test's own, the program on Qt's Wayland platform with no X display at all. It starts, shows
// the connect screen and a web tab, a tab dragged onto a pane's edge splits it, and a second
// launch with --show is handed to the running one. Pictures come from the pages themselves
// (DevTools), since the compositor draws nowhere a test can look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ARTIFACTS } from './lib/program.mjs';
import { hoverTo, inPane, startTabDrag } from './lib/pointer.mjs';
import { launchAgain } from './lib/processes.mjs';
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

describe('on a Wayland desktop', {
  timeout: 180_000,
  skip: hasWeston ? false : 'weston or Qt\'s Wayland platform is missing (scripts/deps --test installs them)',
}, () => {
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-wayland-'));
  fs.chmodSync(runtime, 0o700);
  const socket = path.join(runtime, 'wayland-qb');
  // QT_IM_MODULE: the headless compositor has no seat (no keyboard), and Qt's Wayland text input
  // then dereferences the missing keyboard when a text box takes the focus; a desktop always has one.
  const wayland = { DISPLAY: '', QT_QPA_PLATFORM: 'wayland', WAYLAND_DISPLAY: socket, XDG_SESSION_TYPE: 'wayland', QT_IM_MODULE: 'none' };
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
  const web = useTestServer();
  const run = useWorkbench({ name: 'wayland', env: wayland });

  async function shoot(page, name) {
    const { data } = await page.client.Page.captureScreenshot({ format: 'png' });
    const file = path.join(ARTIFACTS, `${name}.png`);
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  test('starts on the Wayland platform and shows the connect screen', async () => {
    const { wb } = run;
    const log = fs.readFileSync(wb.logPath, 'utf8');
    assert.doesNotMatch(log, /could not connect to display/i, 'no X connection tried');
    const main = wb.view('main');
    await main.waitFor(`document.querySelector('h1')?.textContent === '连接你的网站'`, { what: 'the connect screen' });
    await shoot(main, 'wayland-connect');
    // No tray and no system-wide key for the program here: the settings are told why.
    const info = await wb.tabbar().then((bar) => bar.evaluate(`window.quillbeam.invoke('app_info')`));
    assert.equal(info.desktop.hotKey, false);
    assert.match(info.desktop.hotKeyNote, /quillbeam-workbench --show/);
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
