// A sidecar that misbehaves (tests/e2e/lib/hostile-sidecar.mjs in the real one's place): the
// workbench drops what it cannot use with a log line, keeps its memory, takes only the first
// port, restarts a sidecar that dies with a growing pause, and keeps working throughout.
import { describe, test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { APP_ID, Profile, startWorkbench } from './lib/program.mjs';
import { waitFor } from './lib/wait.mjs';

const STANDIN = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib', 'hostile-sidecar.mjs');

function records(file) {
  try {
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  } catch {
    return [];
  }
}

function workbenchLog(profile) {
  try {
    return fs.readFileSync(path.join(profile.dir, 'state', APP_ID, 'logs', 'workbench.log'), 'utf8');
  } catch {
    return '';
  }
}

/** A /proc/<pid>/status figure in KiB (VmRSS, VmHWM). */
function memoryKiB(pid, field) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(status)[1]);
}

/**
 * The program's sidecar replaced by the stand-in: the development layout starts the sidecar
 * script with "node" from the search path, and the profile's bin folder comes first there.
 * The stand-in is run in the real script's place, by the real node, with the same arguments.
 */
async function startWithStandin(name, steps, extraEnv = {}) {
  const profile = await Profile.create(name);
  await profile.prepare();
  const wrapper = path.join(profile.binDir, 'node');
  fs.writeFileSync(
    wrapper,
    `#!/bin/sh\ncase "$1" in\n  */sidecar/dist/main.mjs) shift; exec '${process.execPath}' '${STANDIN}' "$@" ;;\nesac\n` +
      `exec '${process.execPath}' "$@"\n`,
  );
  fs.chmodSync(wrapper, 0o755);
  const record = path.join(profile.dir, 'standin.jsonl');
  const go = path.join(profile.dir, 'go');
  const wb = await startWorkbench({
    profile,
    name,
    env: { QB_HOSTILE: steps, QB_HOSTILE_RECORD: record, QB_HOSTILE_GO: go, ...extraEnv },
  });
  return { wb, profile, record, go };
}

/** The tab bar still does its work: a new tab opens and shows in the snapshot. */
async function stillWorks(wb) {
  const bar = await wb.tabbar();
  const id = await bar.evaluate(`window.quillbeam.invoke('tabs_new')`);
  await wb.waitForSnapshot((s) => s.tabs.some((t) => t.id === id), { what: `the new tab ${id}` });
  await bar.evaluate(`window.quillbeam.invoke('tabs_close', { id: ${JSON.stringify(id)} })`);
}

describe('a sidecar printing garbage, text that is not UTF-8, an over-long line, bad and second ports, a flood', { timeout: 420_000 }, () => {
  let run;
  after(async () => {
    await run?.wb.stop();
    run?.profile.remove();
  });

  test('everything unusable is dropped with a log line, memory stays bounded, only the first port is used', async () => {
    run = await startWithStandin('hostile-output', 'wait-go,garbage,bad-utf8,long-line,bad-ready,ready,ready-again,flood,hang', {
      QB_HOSTILE_LONG_MB: '96',
      QB_HOSTILE_FLOOD: '20000',
    });
    const { wb, profile, record, go } = run;
    await waitFor(() => records(record).some((r) => r.start), { what: 'the stand-in started' });
    const bar = await wb.tabbar();
    // Events that are not objects reach the pages as they are ("text", 42).
    await bar.evaluate(`window.quillbeam.listen('workbench-event', (value) => {
      if (value && value.after) (window.__after ??= []).push(value.after);
    })`);
    const base = memoryKiB(wb.pgid, 'VmRSS');
    fs.writeFileSync(go, '');

    await waitFor(() => records(record).some((r) => r.end === 'steps'), { timeout: 240_000, what: 'the stand-in done' });
    const after = await bar.waitFor(`(window.__after ?? []).includes('flood') && window.__after`, { timeout: 120_000 });
    // Each misdeed is followed by an event: the reader went on after every one.
    assert.deepEqual(after, ['garbage', 'bad-utf8', 'long-line', 'flood']);

    const log = workbenchLog(profile);
    assert.match(log, /本机后台进程输出了一行不是 UTF-8 的文字，已丢弃/);
    assert.match(log, /本机后台进程输出的一行超过 16 MiB，已丢弃/);
    const second = records(record).find((r) => r.second).second;
    assert.match(log, new RegExp(`本机后台进程又报告了端口 ${second}，已忽略`));

    // The site config went to the first port, with the token; nothing ever went to the second.
    const requests = records(record).filter((r) => r.request);
    const config = requests.find((r) => r.request === 'POST /config');
    assert.ok(config, 'the config push reached the stand-in');
    assert.match(config.auth, /^Bearer [0-9a-f]{64}$/);
    assert.deepEqual(requests.filter((r) => r.port === second), []);

    // A 96 MiB line was not held; a flood of 20,000 events did not pile up.
    const peak = memoryKiB(wb.pgid, 'VmHWM');
    const now = memoryKiB(wb.pgid, 'VmRSS');
    console.log(`# hostile output: RSS ${base} KiB before, ${now} KiB after, peak ${peak} KiB`);
    assert.ok(peak - base < 64 * 1024, `peak ${peak} KiB vs ${base} KiB before`);
    assert.ok(now - base < 48 * 1024, `now ${now} KiB vs ${base} KiB before`);

    await stillWorks(wb);
    wb.assertNoPageErrors();
  });
});

describe('a sidecar that never announces a port', { timeout: 120_000 }, () => {
  let run;
  after(async () => {
    await run?.wb.stop();
    run?.profile.remove();
  });

  test('a request waits its time and fails with the documented text; the program goes on', async () => {
    run = await startWithStandin('hostile-silent', 'hang');
    const { wb, record } = run;
    await waitFor(() => records(record).some((r) => r.start), { what: 'the stand-in started' });
    const main = wb.view('main');
    const started = Date.now();
    const reply = await main.settle(`window.quillbeam.invoke('connect_preview', { site: 'https://site.test', code: 'x' })`);
    assert.deepEqual(reply, { ok: false, error: '本机后台进程没有启动，请重新打开工作台。' });
    assert.ok(Date.now() - started < 25_000, `answered after ${Date.now() - started} ms`);
    await stillWorks(wb);
  });
});

describe('a sidecar that dies at once, every time', { timeout: 120_000 }, () => {
  let run;
  after(async () => {
    await run?.wb.stop();
    run?.profile.remove();
  });

  test('is started again after 1, 2, 4 … s, each end logged, and the program goes on', async () => {
    run = await startWithStandin('hostile-dying', 'ready,die');
    const { wb, profile, record } = run;
    await waitFor(() => records(record).filter((r) => r.start).length >= 4, { timeout: 30_000, what: 'four starts' });
    const starts = records(record).filter((r) => r.start);
    const log = workbenchLog(profile);
    for (const delay of ['1 秒', '2 秒', '4 秒']) {
      assert.match(log, new RegExp(`本机后台进程退出了（退出码 3），${delay}后重新启动`));
    }
    assert.equal(new Set(starts.map((s) => s.pid)).size, starts.length);
    await stillWorks(wb);
  });
});
