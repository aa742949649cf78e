// The sidecar as a real child of the real program: what a user sees when it dies under a
// running workbench, and that it never outlives a workbench that is killed outright.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { findSidecar, portListening, sidecarsServing } from './lib/processes.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

function alive(pid) {
  try {
    return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return false;
  }
}

describe('a sidecar killed under a running workbench', { timeout: 180_000 }, () => {
  const site = useDemoSite();
  const run = useConnectedWorkbench(site, 'sidecar-killed');

  test('the next bridge_call fails with the HTTP client’s text and the workbench goes on', async () => {
    const { wb } = run;
    const main = wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    const bar = await wb.tabbar();
    const other = `http://other.test:${site.current.port}/outside`;
    const tab = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', { id: ${JSON.stringify(tab)}, url: ${JSON.stringify(other)} })`);
    await (await wb.page(other)).waitFor(`document.readyState === 'complete'`);

    const sidecar = await findSidecar(wb.pgid);
    process.kill(sidecar.pid, 'SIGKILL');
    // A killed process shows as a zombie while its other threads still end, with its sockets
    // open: wait for the port too.
    await waitFor(async () => !alive(sidecar.pid) && !(await portListening(sidecar.port)), { what: 'the sidecar and its port gone' });

    const started = Date.now();
    const call = await main.settle(`window.quillbeam.invoke('bridge_call', { method: 'GET', path: '/tasks' })`);
    assert.equal(call.ok, false);
    // Nothing waits for a port that is already known: the connection is refused at once,
    // and the user reads the HTTP client's own words about it.
    assert.match(call.error, new RegExp(`127\\.0\\.0\\.1 port ${sidecar.port}\\b.*(connect|refused)`, 'i'));
    assert.ok(Date.now() - started < 5_000, `answered after ${Date.now() - started} ms`);

    // The workbench itself is untouched: tabs, pages and commands that need no sidecar.
    assert.equal(wb.exitStatus, null, 'the program still runs');
    const snap = await wb.snapshot();
    assert.deepEqual(snap.tabs.map((t) => t.id), ['main', tab]);
    const second = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await wb.waitForSnapshot((s) => s.tabs.some((t) => t.id === second) && s.panes[0].tab === second);
    const info = await main.evaluate(`window.quillbeam.invoke('bridge_info')`);
    assert.equal(info.connected, true);
  });
});

describe('a workbench killed with SIGKILL', { timeout: 120_000 }, () => {
  const run = useWorkbench({ name: 'sidecar-orphan' });

  test('takes its sidecar with it', async () => {
    const { wb } = run;
    const sidecar = await findSidecar(wb.pgid);
    assert.equal(sidecar.data, wb.profile.configDir);
    assert.deepEqual(sidecarsServing(sidecar.data), [sidecar.pid]);
    // Only the program, not its process group: the sidecar must end by itself.
    process.kill(wb.pgid, 'SIGKILL');
    await waitFor(() => wb.exitStatus, { what: 'the program ended' });
    await waitFor(() => sidecarsServing(sidecar.data).length === 0, {
      timeout: 5_000,
      what: `no sidecar left for ${sidecar.data}`,
    });
    assert.equal(alive(sidecar.pid), false);
  });
});
