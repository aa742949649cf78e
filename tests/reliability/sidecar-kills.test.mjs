// The sidecar killed outright, again and again, while its queue is being written: tasks being
// added over HTTP and running jobs saving a step every few milliseconds. After every kill the
// queue file is whole, and the next start has every task the last one acknowledged or
// announced, once, with no step it announced taken back.
//   node --test tests/reliability/sidecar-kills.test.mjs   (QB_SIDECAR_KILLS=n for more rounds)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSidecar, tempDir } from '../../sidecar/testkit/processes.mjs';
import { seededRandom } from './random.mjs';

const ROUNDS = Number(process.env.QB_SIDECAR_KILLS ?? 25);
const SEED = Number(process.env.QB_SEED ?? Date.now() % 1_000_000);
// The queue keeps the last 200 finished tasks; fewer in all, so a task missing is a task lost.
const ADDS_PER_ROUND = Math.max(1, Math.floor(180 / ROUNDS));
const FINISHED = new Set(['done', 'cancelled']);

test(`${ROUNDS} kills during queue writes lose and repeat no task (seed ${SEED})`, { timeout: 30_000 + ROUNDS * 5_000 }, async (t) => {
  const random = seededRandom(SEED);
  const dataDir = tempDir();
  const file = path.join(dataDir, 'tasks.json');
  const acknowledged = new Map(); // title → id, from the POST's reply
  const announced = new Map(); // id → the last task object an event carried
  const sent = new Set();
  let kills = 0;

  for (let round = 0; round < ROUNDS; round++) {
    // 10 ms per step: a write of tasks.json about every 10 ms while jobs run.
    const sidecar = await startSidecar(t, { dataDir, env: { QUILLBEAM_SIDECAR_JOB_MS: '100' } });
    const listed = (await sidecar.request('GET', '/tasks')).body.tasks;
    checkRestored(listed, { acknowledged, announced, sent, round });

    const from = sidecar.lines.length;
    const adds = [];
    for (let i = 0; i < ADDS_PER_ROUND; i++) {
      const title = `r${round}-${i}`;
      sent.add(title);
      adds.push(
        sidecar
          .request('POST', '/tasks', { kind: i % 3 === 0 ? 'excel' : 'sync', title })
          .then((reply) => reply.status === 201 && acknowledged.set(title, reply.body.id))
          .catch(() => {}), // cut off by the kill
      );
      await new Promise((resolve) => setTimeout(resolve, random.int(0, 15)));
    }
    // A pause or a cancel now and then: writes of another shape.
    const open = listed.filter((task) => task.state === 'queued' || task.state === 'running');
    if (open.length && random.int(0, 1)) {
      const task = open[random.int(0, open.length - 1)];
      sidecar.request('POST', `/tasks/${task.id}/${random.int(0, 1) ? 'pause' : 'cancel'}`).catch(() => {});
    }
    await new Promise((resolve) => setTimeout(resolve, random.int(0, 120)));
    await sidecar.kill();
    kills += 1;
    await Promise.all(adds);
    for (const event of sidecar.events(from)) if (event.task && !event.task.removed) announced.set(event.task.id, event.task);

    assert.doesNotThrow(() => JSON.parse(fs.readFileSync(file, 'utf8')), `tasks.json whole after kill ${kills}`);
    assert.deepEqual(fs.readdirSync(dataDir).filter((n) => n.includes('.broken-')), [], 'nothing moved aside');
  }

  const last = await startSidecar(t, { dataDir });
  checkRestored((await last.request('GET', '/tasks')).body.tasks, { acknowledged, announced, sent, round: ROUNDS });
  // Many additions are cut off by the kills; enough must have been answered for the checks to mean something.
  assert.ok(acknowledged.size >= Math.min(10, ROUNDS), `tasks were acknowledged between the kills (${acknowledged.size})`);
  t.diagnostic(`kills ${kills}, tasks acknowledged ${acknowledged.size}, sent ${sent.size}, announced ${announced.size}`);
});

function checkRestored(tasks, { acknowledged, announced, sent, round }) {
  const at = `after ${round} kills`;
  const ids = tasks.map((task) => task.id);
  assert.equal(new Set(ids).size, ids.length, `no id twice ${at}`);
  const titles = tasks.map((task) => task.title);
  assert.equal(new Set(titles).size, titles.length, `no task twice ${at}`);
  for (const title of titles) assert.ok(sent.has(title), `${title} was asked for ${at}`);
  const byId = new Map(tasks.map((task) => [task.id, task]));
  for (const [title, id] of acknowledged) {
    assert.equal(byId.get(id)?.title, title, `acknowledged ${title} (${id}) kept ${at}`);
  }
  for (const [id, seen] of announced) {
    const now = byId.get(id);
    assert.ok(now, `announced ${id} kept ${at}`);
    // A running job starts again from its saved step after a restart; a finished one stays so.
    if (FINISHED.has(seen.state)) assert.equal(now.state, seen.state, `${id} stays ${seen.state} ${at}`);
    if (now.state !== 'cancelled') assert.ok(now.progress >= seen.progress, `${id} progress ${seen.progress} kept ${at}`);
  }
}
