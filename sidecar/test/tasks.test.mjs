import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { startSidecar, tempDir } from '../testkit/processes.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const taskEvent = (id, match = () => true) => (e) => e.task?.id === id && match(e.task);

test('a task runs to the end, reporting progress and a notification on stdout', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  const from = sidecar.lines.length;
  const added = await sidecar.request('POST', '/tasks', { kind: 'sync', title: '同步商品', shop: 'a' });
  assert.equal(added.status, 201);
  assert.deepEqual([added.body.kind, added.body.title, added.body.state, added.body.input], ['sync', '同步商品', 'queued', { shop: 'a' }]);
  const id = added.body.id;

  const done = await sidecar.waitForEvent(taskEvent(id, (task) => task.state === 'done'), { from });
  assert.deepEqual(done.notify, { title: '任务完成', body: '“同步商品”已经完成' });
  assert.equal(done.task.progress, 100);

  const seen = sidecar.events(from).filter((e) => e.task?.id === id);
  const progress = seen.map((e) => e.task.progress);
  assert.deepEqual(progress, [...progress].sort((a, b) => a - b), 'progress never goes back');
  assert.ok(seen.some((e) => e.task.state === 'running' && e.task.progress > 0 && e.task.progress < 100));
  assert.equal(seen.filter((e) => e.notify).length, 1, 'one notification, at the end');

  const listed = await sidecar.request('GET', '/tasks');
  assert.deepEqual(listed.body.tasks.map((x) => [x.id, x.state]), [[id, 'done']]);
  assert.equal((await sidecar.request('GET', `/tasks/${id}`)).body.state, 'done');
  assert.equal((await sidecar.request('GET', '/sync')).body.tasks.length, 1);
  assert.equal((await sidecar.request('GET', '/excel')).body.tasks.length, 0);
});

test('paused tasks stand still until resumed; cancelled ones never finish', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir(), env: { QUILLBEAM_SIDECAR_JOB_MS: '1000' } });
  const from = sidecar.lines.length;
  const a = (await sidecar.request('POST', '/tasks', { kind: 'excel' })).body.id;
  const b = (await sidecar.request('POST', '/folders', { path: 'C:\\货品' })).body.id;
  await sidecar.waitForEvent(taskEvent(a, (task) => task.progress >= 20), { from });

  const paused = await sidecar.request('POST', `/tasks/${a}/pause`);
  assert.equal(paused.body.state, 'paused');
  await sidecar.request('POST', `/tasks/${b}/cancel`);
  await sleep(400);
  const still = (await sidecar.request('GET', `/tasks/${a}`)).body;
  assert.equal(still.state, 'paused');
  assert.equal(still.progress, paused.body.progress);

  const mark = sidecar.lines.length;
  assert.equal((await sidecar.request('POST', `/tasks/${a}/resume`)).body.state, 'queued');
  await sidecar.waitForEvent(taskEvent(a, (task) => task.state === 'done'), { from: mark, timeout: 3000 });
  assert.equal((await sidecar.request('GET', `/tasks/${b}`)).body.state, 'cancelled');
  assert.ok(!sidecar.events(from).some((e) => e.task?.id === b && e.task.state === 'done'));

  assert.equal((await sidecar.request('DELETE', `/tasks/${b}`)).status, 200);
  assert.equal((await sidecar.request('GET', `/tasks/${b}`)).status, 404);
});

test('pause-all holds the queue, including tasks added afterwards, until resume-all', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir(), env: { QUILLBEAM_SIDECAR_JOB_MS: '200' } });
  const first = (await sidecar.request('POST', '/tasks', { kind: 'sync' })).body.id;
  assert.deepEqual((await sidecar.request('POST', '/tasks/pause-all')).body, { ok: true, paused: 1 });
  const later = (await sidecar.request('POST', '/tasks', { kind: 'sync' })).body.id;
  // The first job may have taken a step before the pause reached it; from then on nothing moves.
  const atPause = (await sidecar.request('GET', '/tasks')).body.tasks.map((x) => x.progress);
  await sleep(400);
  const held = (await sidecar.request('GET', '/tasks')).body;
  assert.equal(held.paused, true);
  assert.deepEqual(held.tasks.map((x) => x.state), ['paused', 'queued']);
  assert.deepEqual(held.tasks.map((x) => x.progress), atPause);
  assert.equal(held.tasks[1].progress, 0, 'the job added after the pause never started');

  const from = sidecar.lines.length;
  assert.deepEqual((await sidecar.request('POST', '/tasks/resume-all')).body, { ok: true, resumed: 1 });
  for (const id of [first, later]) await sidecar.waitForEvent(taskEvent(id, (task) => task.state === 'done'), { from });
});

test('the queue survives the process being killed mid-run', async (t) => {
  const dataDir = tempDir();
  let sidecar = await startSidecar(t, { dataDir, env: { QUILLBEAM_SIDECAR_JOB_MS: '2000' } });
  const running = (await sidecar.request('POST', '/tasks', { kind: 'sync', title: '跑到一半' })).body.id;
  const paused = (await sidecar.request('POST', '/tasks', { kind: 'excel', title: '暂停的' })).body.id;
  await sidecar.request('POST', `/tasks/${paused}/pause`);
  const mid = await sidecar.waitForEvent(taskEvent(running, (task) => task.progress >= 30));
  await sidecar.kill();

  const saved = JSON.parse(fs.readFileSync(path.join(dataDir, 'tasks.json'), 'utf8'));
  assert.deepEqual(saved.tasks.map((x) => x.id), [running, paused]);
  assert.deepEqual(fs.readdirSync(dataDir).filter((n) => n.endsWith('.tmp')), [], 'no temporary files left behind');

  sidecar = await startSidecar(t, { dataDir, env: { QUILLBEAM_SIDECAR_JOB_MS: '300' } });
  const after = (await sidecar.request('GET', '/tasks')).body.tasks;
  assert.deepEqual(after.map((x) => x.title), ['跑到一半', '暂停的']);
  assert.ok(after[0].progress >= mid.task.progress, 'progress kept');
  assert.equal(after[1].state, 'paused');
  await sidecar.waitForEvent(taskEvent(running, (task) => task.state === 'done'));
  const fresh = (await sidecar.request('POST', '/tasks', { kind: 'sync' })).body.id;
  assert.ok(![running, paused].includes(fresh), 'ids are not reused after a restart');
});
