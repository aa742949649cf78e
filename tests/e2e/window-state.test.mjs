// The main window comes back as it was left: ".window-state.json" records size, position,
// maximised, visible, frame and full screen, and the next start restores each of them. Read
// from outside through the X properties the program sets on its window.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { APP_ID, Profile, startWorkbench } from './lib/program.mjs';
import { launchAgain } from './lib/processes.mjs';
import { listenOnLoopback } from './lib/server.mjs';
import { waitFor } from './lib/wait.mjs';
import { shownMainWindow, trayWindow, windowGeometry, xdotool } from './lib/x11.mjs';

const execFileP = promisify(execFile);
// The window's title ends with the product's name ("<focused tab> – 翠屿引擎工作台").
const TITLE = '翠屿引擎工作台';
const CLOSE_WINDOW = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib', 'close-window.py');

async function mainWindowVisible() {
  return (await xdotool('search', '--onlyvisible', '--name', `${TITLE}$`).catch(() => '')) !== '';
}

async function xprop(id, property) {
  return (await execFileP('xprop', ['-id', id, property])).stdout.trim();
}

const stateFile = (profile) => path.join(profile.configDir, '.window-state.json');

function writeState(profile, state) {
  fs.mkdirSync(profile.configDir, { recursive: true });
  fs.writeFileSync(stateFile(profile), JSON.stringify(state));
}

/** Whether the window's Motif hints ask for no frame: flags with "decorations" (0x2), decorations 0. */
async function frameless(id) {
  const hints = (await xprop(id, '_MOTIF_WM_HINTS')).split('=')[1]; // none when not set
  const [flags, , decorations] = (hints ?? '').split(',').map((v) => Number(v.trim()));
  return (flags & 0x2) !== 0 && decorations === 0;
}

describe('the window state file', { timeout: 180_000 }, () => {
  // One program at a time: the tests find its window by title.
  let current = null;
  const start = async (options) => {
    current = await startWorkbench(options);
    return current;
  };
  afterEach(async () => {
    await current?.stop();
    current?.assertNoPageErrors();
    current?.profile.remove();
    current = null;
  });

  test('restores full screen and a window without its frame', async () => {
    const profile = await Profile.create('window-state');
    writeState(profile, { x: 30, y: 20, width: 1100, height: 700, maximized: false, visible: true, fullscreen: true, decorations: false });
    await start({ profile, name: 'window-state' });
    const id = await shownMainWindow();
    assert.match(await xprop(id, '_NET_WM_STATE'), /_NET_WM_STATE_FULLSCREEN/);
    assert.equal(await frameless(id), true);
  });

  /** A notification area on the screen (trayer) for the length of `body`. */
  async function withTray(body) {
    const trayer = spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'pixel', '--width', '96',
      '--heighttype', 'pixel', '--height', '32'], { stdio: 'ignore' });
    try {
      await waitFor(trayWindow, { what: 'the tray' });
      await body();
    } finally {
      trayer.kill();
      await waitFor(async () => !(await trayWindow()), { what: 'the tray gone' });
    }
  }

  test('a window that was in the tray starts there; a second launch brings it up', () => withTray(async () => {
    const profile = await Profile.create('window-state-hidden');
    writeState(profile, { x: 30, y: 20, width: 1100, height: 700, maximized: true, visible: false, fullscreen: false, decorations: true });
    await start({ profile, name: 'window-state-hidden' });
    // Every page is loaded by now (startWorkbench waited for them), and nothing is shown.
    assert.equal(await mainWindowVisible(), false, 'started in the tray');
    const second = await launchAgain(profile, ['--show']);
    assert.equal(second.code, 0, second.output);
    const id = await shownMainWindow();
    const state = await xprop(id, '_NET_WM_STATE');
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_VERT/);
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_HORZ/);
    assert.equal(await frameless(id), false);
  }));

  test('without a tray the window is never hidden: it starts shown, closing keeps it, the next start shows it', async () => {
    const profile = await Profile.create('window-state-no-tray');
    assert.equal(await trayWindow(), null, 'no notification area on the screen');
    writeState(profile, { x: 30, y: 20, width: 1100, height: 700, maximized: false, visible: false, fullscreen: false, decorations: true });
    const wb = await start({ profile, name: 'window-state-no-tray', args: ['--hidden'] });
    const id = await shownMainWindow();
    await execFileP('python3', [CLOSE_WINDOW, id]);
    // Minimised (a window manager puts it in the task bar; here it simply stays), never hidden.
    const log = path.join(profile.dir, 'state', APP_ID, 'logs', 'workbench.log');
    await waitFor(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('没有系统托盘：关闭窗口改为最小化'),
      { what: 'the close handled' });
    assert.equal(wb.exitStatus, null, 'the program goes on');
    assert.ok(await mainWindowVisible(), 'the window is still there');
    await wb.stop();
    await wb.start();
    await shownMainWindow();
  });

  test('closing the window (when that ends the program) records it as shown, and it starts shown', async () => {
    const profile = await Profile.create('window-state-close');
    const wb = await start({ profile, name: 'window-state-close', config: { settings: { closeToTray: false } } });
    const id = await shownMainWindow();
    const { w, h } = await windowGeometry(id);
    await execFileP('python3', [CLOSE_WINDOW, id]);
    const status = await waitFor(() => wb.exitStatus, { what: 'the program ended' });
    assert.deepEqual(status, { code: 0, signal: null });

    const state = JSON.parse(fs.readFileSync(stateFile(profile), 'utf8'));
    assert.deepEqual(Object.keys(state).sort(), ['decorations', 'fullscreen', 'height', 'maximized', 'visible', 'width', 'x', 'y']);
    assert.deepEqual(
      { visible: state.visible, fullscreen: state.fullscreen, decorations: state.decorations, width: state.width, height: state.height },
      { visible: true, fullscreen: false, decorations: true, width: w, height: h },
    );
    await wb.stop();
    await wb.start();
    await shownMainWindow();
  });
});

// The window's last picture: saved when the program ends with its window shown, drawn at the
// next start until the pages have drawn. A tab's page here is one flat colour, so the screen
// tells the picture (the colour of the last run) from the page (the colour of this one).
describe('the window picture from the last run', { timeout: 180_000 }, () => {
  const COLOURS = { before: [200, 0, 200], after: [0, 160, 60] };
  let colour = 'before';
  let held = null; // the page's response waits while set: resolves when released
  let asked = 0;
  const server = createServer(async (req, res) => {
    if (!req.url.startsWith('/flat')) return res.writeHead(404).end();
    asked++;
    if (held) await held.promise;
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(`<!doctype html><title>flat</title><body style="margin:0;background:rgb(${COLOURS[colour]})">`);
  });
  let port;
  let wb = null;
  before(async () => (port = await listenOnLoopback(server)));
  after(() => new Promise((resolve) => server.close(resolve)));
  afterEach(async () => {
    held?.release();
    held = null;
    await wb?.stop();
    wb?.assertNoPageErrors();
    wb?.profile.remove();
    wb = null;
  });

  const hold = () => {
    let release;
    const promise = new Promise((resolve) => (release = resolve));
    held = { promise, release };
  };
  const near = (rgb, name) => rgb.every((c, i) => Math.abs(c - COLOURS[name][i]) <= 8);
  async function pixel({ x, y }) {
    const { stdout } = await execFileP('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'],
      { encoding: 'buffer' });
    return [...stdout.subarray(0, 3)];
  }
  // The middle of the window: inside the one tab's page.
  async function paneMiddle() {
    const { x, y, w, h } = await windowGeometry(await shownMainWindow());
    return { x: x + Math.round(w / 2), y: y + Math.round(h * 0.6) };
  }

  /** Runs the workbench once with the flat page shown, and ends it by closing its window. */
  async function firstRun(name) {
    const profile = await Profile.create(name);
    colour = 'before';
    wb = await startWorkbench({
      profile, name,
      config: { settings: { closeToTray: false }, tabs: { web: [{ url: `http://flat.test:${port}/flat`, title: '' }], root: { tab: 'web:0' }, focus: 0 } },
    });
    const id = await shownMainWindow();
    const middle = await paneMiddle();
    await waitFor(async () => near(await pixel(middle), 'before'), { what: 'the page drawn' });
    const size = await windowGeometry(id);
    await execFileP('python3', [CLOSE_WINDOW, id]);
    await waitFor(() => wb.exitStatus, { what: 'the program ended' });
    return { profile, size };
  }

  /** Starts the workbench again with the page's answer held (in this run's colour); returns the pane's middle. */
  async function startWithPageHeld() {
    colour = 'after';
    hold();
    const seenBefore = asked;
    await wb.start();
    const middle = await paneMiddle();
    await waitFor(() => asked > seenBefore, { what: 'the page asked for' });
    return middle;
  }
  async function releaseAndSeePage(middle) {
    held.release();
    await waitFor(async () => near(await pixel(middle), 'after'), { what: 'the page drawn' });
  }

  test('is saved for its user alone, drawn while the page loads, and gives way to the page', async () => {
    const { profile, size } = await firstRun('window-picture');
    const file = path.join(profile.configDir, '.window-picture');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    const picture = fs.readFileSync(file);
    assert.deepEqual([picture.toString('latin1', 0, 4), picture.readUInt32LE(4), picture.readUInt32LE(8)], ['QBWP', size.w, size.h],
      'the whole window, at its size');

    const middle = await startWithPageHeld();
    assert.ok(near(await pixel(middle), 'before'), 'the last picture while the page waits for its answer');
    // Shown once: should this run not end by itself, the next start has no picture of an older window.
    assert.equal(fs.existsSync(file), false);
    await releaseAndSeePage(middle);
  });

  const notDrawn = [
    ['the window starts at another size', (profile) => {
      const state = JSON.parse(fs.readFileSync(stateFile(profile), 'utf8'));
      writeState(profile, { ...state, width: state.width - 120 });
    }],
    ['its file is cut short', (profile) => {
      const file = path.join(profile.configDir, '.window-picture');
      fs.truncateSync(file, fs.statSync(file).size - 4096);
    }],
  ];
  for (const [when, change] of notDrawn) {
    test(`is not drawn when ${when}`, async () => {
      const { profile } = await firstRun('window-picture-not');
      change(profile);
      const middle = await startWithPageHeld();
      // The picture would be on screen by now: it is drawn before the engine starts.
      assert.ok(!near(await pixel(middle), 'before'));
      await releaseAndSeePage(middle);
    });
  }
});
