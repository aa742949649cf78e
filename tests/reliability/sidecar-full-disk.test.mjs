// The sidecar's data folder on a full disk (a tmpfs of 64 KiB, filled up): adding a task fails
// and adds nothing, the running jobs go on without their file, the old file stays whole, and
// once there is room everything is written again. Needs root with mount rights; skipped else.
//   node --test tests/reliability/sidecar-full-disk.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startSidecar, tempDir } from '../../sidecar/testkit/processes.mjs';

async function until(check, what, timeout = 5000) {
  for (const end = Date.now() + timeout; !check(); ) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function fill(file) {
  const fd = fs.openSync(file, 'w');
  try {
    for (const size of [65536, 4096, 1]) {
      try {
        for (;;) fs.writeSync(fd, Buffer.alloc(size, 1));
      } catch (e) {
        if (e.code !== 'ENOSPC') throw e;
      }
    }
  } finally {
    fs.closeSync(fd);
  }
}

test('a full disk fails a task’s addition, keeps the queue running and the file whole', async (t) => {
  const dataDir = tempDir();
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', dataDir], { stdio: 'pipe' });
  } catch {
    t.skip('no tmpfs can be mounted here (needs root with mount rights)');
    return;
  }
  t.after(() => execFileSync('umount', ['-l', dataDir]));
  const file = path.join(dataDir, 'tasks.json');
  // 100 ms a step: a write of the file ten times a second while the job runs.
  const sidecar = await startSidecar(t, { dataDir, env: { QUILLBEAM_SIDECAR_JOB_MS: '1000' } });
  const first = (await sidecar.request('POST', '/tasks', { kind: 'sync', title: '有地方时' })).body.id;
  await sidecar.waitForEvent((e) => e.task?.id === first && e.task.progress >= 20);

  fill(path.join(dataDir, 'filler'));
  const saved = fs.readFileSync(file, 'utf8');
  const refused = await sidecar.request('POST', '/tasks', { kind: 'sync', title: '满了' });
  assert.equal(refused.status, 500);
  assert.equal(refused.body.error, '本机操作失败');
  // Steps keep coming and failing to be written: logged once, and the process stays.
  await until(() => /could not write tasks\.json: ENOSPC/.test(sidecar.stderr), 'the failed write logged');
  const during = await sidecar.request('GET', '/tasks');
  assert.equal(during.status, 200, 'the sidecar still answers');
  assert.deepEqual(during.body.tasks.map((x) => x.title), ['有地方时'], 'the refused task was not added');
  assert.equal(sidecar.stderr.match(/could not write tasks\.json/g).length, 1, 'logged once');
  assert.equal(fs.readFileSync(file, 'utf8'), saved, 'the old file is untouched');
  assert.deepEqual(fs.readdirSync(dataDir).filter((n) => n.endsWith('.tmp')), [], 'no partial copies left');

  fs.rmSync(path.join(dataDir, 'filler'));
  const again = await sidecar.request('POST', '/tasks', { kind: 'sync', title: '满了' });
  assert.equal(again.status, 201);
  const stored = JSON.parse(fs.readFileSync(file, 'utf8')).tasks;
  assert.deepEqual(stored.map((x) => x.title), ['有地方时', '满了'], 'added once, after the first');
  assert.notEqual(again.body.id, first);
  assert.ok(stored[0].progress >= 20, 'the first job’s progress is written again');
});
