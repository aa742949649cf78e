import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import test from 'node:test';
import { LineProcess, SIDECAR_MAIN, TOKEN, startSidecar, tempDir } from '../testkit/processes.mjs';

test('announces its port and only that on standard output', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  assert.match(sidecar.lines[0], /^READY [1-9]\d{0,4}$/);
  await sidecar.request('POST', '/config', { site: 'http://127.0.0.1:9', key: 'site-key-secret-value' });
  await sidecar.request('GET', '/nope');
  for (const secret of [TOKEN, 'site-key-secret-value']) {
    assert.ok(!sidecar.lines.join('\n').includes(secret), 'secret on stdout');
    assert.ok(!sidecar.stderr.includes(secret), 'secret on stderr');
  }
});

test('refuses to start without a token', async (t) => {
  const env = { ...process.env };
  delete env.QUILLBEAM_SIDECAR_TOKEN;
  const proc = new LineProcess(spawn(process.execPath, [SIDECAR_MAIN, '--data', tempDir()], { env }));
  const { code } = await proc.exited;
  assert.notEqual(code, 0);
  assert.equal(proc.lines.length, 0);
});

test('rejects every request without the exact bearer token', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  const wrongSameLength = TOKEN.slice(0, -1) + (TOKEN.endsWith('0') ? '1' : '0');
  const cases = [
    ['missing', undefined],
    ['wrong token of the same length', `Bearer ${wrongSameLength}`],
    ['short token', 'Bearer abc'],
    ['token with extra characters', `Bearer ${TOKEN}x`],
    ['token without the scheme', TOKEN],
    ['lower-case scheme', `bearer ${TOKEN}`],
    ['empty', ''],
  ];
  for (const [name, auth] of cases) {
    for (const [method, path] of [['GET', '/tasks'], ['POST', '/tasks/pause-all'], ['GET', '/no-such-path']]) {
      const reply = await sidecar.request(method, path, undefined, { auth });
      assert.equal(reply.status, 401, `${name}: ${method} ${path}`);
      assert.equal(typeof reply.body.error, 'string', name);
    }
  }
  assert.equal((await sidecar.request('GET', '/tasks')).status, 200);
});

test('answers failures as JSON with a Chinese error text', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  const cases = [
    ['GET', '/no-such-path', undefined, 404],
    ['POST', '/tasks', '{"kind": ', 400],
    ['POST', '/tasks', { title: 'no kind' }, 400],
    ['PUT', '/tasks/pause-all', undefined, 405],
    ['GET', '/tasks/task-999', undefined, 404],
    ['POST', '/site/enter', {}, 409],
  ];
  for (const [method, path, body, status] of cases) {
    const reply = await sidecar.request(method, path, body);
    assert.equal(reply.status, status, `${method} ${path}`);
    assert.match(reply.body.error, /[\u4e00-\u9fff]/, `${method} ${path}: ${reply.text}`);
  }
});

test('settings keep their known members across a restart', async (t) => {
  const dataDir = tempDir();
  let sidecar = await startSidecar(t, { dataDir });
  assert.equal((await sidecar.request('GET', '/settings')).body.notifyOnDone, true);
  assert.equal((await sidecar.request('PUT', '/settings', { notifyOnDone: 'no' })).status, 400);
  const saved = await sidecar.request('PUT', '/settings', { notifyOnDone: false, unknown: 1 });
  assert.equal(saved.body.notifyOnDone, false);
  assert.equal(saved.body.unknown, undefined);
  await sidecar.kill();
  sidecar = await startSidecar(t, { dataDir });
  const settings = (await sidecar.request('GET', '/settings')).body;
  assert.equal(settings.notifyOnDone, false);
  assert.equal(settings.version, '2.2.1');
});
