// The workbench in the notification area: a real system tray (trayer) on the X screen, the
// icon found by its colours, clicked and its native menu driven with xdotool.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { findSidecar, sidecarsServing } from './lib/processes.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';
import { chooseItem, openMenu, trayIcon, trayWindow, xdotool } from './lib/x11.mjs';

// The window's title ends with the product's name ("<focused tab> – 翠屿引擎工作台").
const TITLE = '翠屿引擎工作台';

async function mainWindowVisible() {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', `${TITLE}$`)) !== '';
  } catch {
    return false;
  }
}

describe('a workbench started with --hidden, in the tray', { timeout: 120_000 }, () => {
  let trayer;
  before(async () => {
    trayer = spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'pixel', '--width', '96',
      '--heighttype', 'pixel', '--height', '32', '--transparent', 'false', '--tint', '0x808080'], { stdio: 'ignore' });
    await waitFor(trayWindow, { what: 'the tray' });
  });
  after(() => trayer?.kill());
  const run = useWorkbench({ name: 'tray', args: ['--hidden'] });

  test('shows the workbench mark; a click on it brings the window up', async () => {
    const { wb } = run;
    assert.equal(await mainWindowVisible(), false, 'started hidden');
    const icon = await waitFor(trayIcon, { what: 'the mark in the tray' });
    await xdotool('mousemove', icon.x, icon.y, 'click', 1);
    await waitFor(mainWindowVisible, { what: 'the main window shown' });
    assert.equal(wb.exitStatus, null);
  });

  test('"退出（任务下次接着跑）" in its menu ends the program and its sidecar', async () => {
    const { wb } = run;
    const sidecar = await findSidecar(wb.pgid);
    const icon = await trayIcon();
    await xdotool('mousemove', icon.x, icon.y);
    const menu = await openMenu(() => xdotool('click', 3));
    // The fourth item the keys reach: a test build has no update key, so "此版本不自动更新" is
    // greyed and the arrow keys pass over it.
    await chooseItem(menu, 3);
    const status = await waitFor(() => wb.exitStatus, { what: 'the program ended' });
    assert.deepEqual(status, { code: 0, signal: null });
    await waitFor(() => sidecarsServing(sidecar.data).length === 0, { what: 'the sidecar gone' });
  });
});
