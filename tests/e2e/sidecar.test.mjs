// The sidecar as a real child of the real program: what a user sees when it dies under a
// running workbench, and that it never outlives a workbench that is killed outright.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { findSidecar, sidecarsServing } from './lib/processes.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { APP_ID } from './lib/program.mjs';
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

  test('is reaped, comes back with a fresh token, and a call made while it is down is answered by the new one', async () => {
    const { wb } = run;
    const main = wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    const bar = await wb.tabbar();
    const added = await main.settle(
      `window.quillbeam.invoke('bridge_call', { method: 'POST', path: '/tasks', body: { kind: 'sync', title: '重启前' } })`,
    );
    assert.equal(added.ok, true, added.error);

    const sidecar = await findSidecar(wb.pgid);
    process.kill(sidecar.pid, 'SIGKILL');
    // Reaped: not even a zombie is left.
    await waitFor(() => !fs.existsSync(`/proc/${sidecar.pid}`), { what: 'the killed sidecar reaped' });

    // Down until its back-off is over: a call made meanwhile waits for the new sidecar.
    const down = main.settle(`window.quillbeam.invoke('bridge_call', { method: 'GET', path: '/tasks' })`);

    const next = await waitFor(async () => {
      const found = await findSidecar(wb.pgid);
      return found.pid !== sidecar.pid && found;
    }, { timeout: 20_000, what: 'a new sidecar listening' });
    assert.notEqual(next.token, sidecar.token);
    assert.equal(next.data, sidecar.data);
    const listed = await down;
    assert.equal(listed.ok, true, listed.error);
    assert.ok(listed.value.tasks.some((t) => t.id === added.value.id), 'the queue went on in the new sidecar');
    const info = await main.evaluate(`window.quillbeam.invoke('bridge_info')`);
    assert.equal(info.connected, true, 'the site key reached the new sidecar');

    const log = fs.readFileSync(path.join(wb.profile.dir, 'state', APP_ID, 'logs', 'workbench.log'), 'utf8');
    assert.match(log, /本机后台进程被信号 9 结束了，1 秒后重新启动/);

    // The workbench itself was untouched throughout.
    assert.equal(wb.exitStatus, null, 'the program still runs');
    const tab = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
    await wb.waitForSnapshot((s) => s.tabs.some((t) => t.id === tab) && s.panes[0].tab === tab);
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
