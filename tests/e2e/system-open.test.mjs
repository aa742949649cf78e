// Addresses handed to the system's opener (xdg-open on the search path) by the real program:
// a page learns whether the system took the address, and why not.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { APP_ID } from './lib/program.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

/** Replaces the recording opener with one that writes `stderr`, then runs `then` (an exit by default). */
function opener(profile, { code = 0, stderr = '', then = `exit ${code}` }) {
  const file = path.join(profile.binDir, 'xdg-open');
  fs.writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${profile.openedLog}'\nprintf '%s\\n' ${JSON.stringify(stderr)} >&2\n${then}\n`);
  fs.chmodSync(file, 0o755);
}

describe('bridge_open_external', { timeout: 120_000 }, () => {
  const run = useWorkbench({ name: 'system-open' });
  const open = (url) => run.wb.view('main').settle(`window.quillbeam.invoke('bridge_open_external', { url: ${JSON.stringify(url)} })`);

  test('answers once the system took the address', async () => {
    assert.deepEqual(await open('https://shop.example/admin/workbench'), { ok: true, value: null });
    assert.deepEqual(run.wb.profile.openedExternally(), ['https://shop.example/admin/workbench']);
  });

  test("reports the system's refusal in our words, and logs the system's own without the address", async () => {
    const url = 'https://shop.example/admin/workbench?token=s3cr3t';
    opener(run.wb.profile, { code: 3, stderr: `xdg-open: no method available for opening '${url}'` });
    assert.deepEqual(await open(url), { ok: false, error: '系统没有打开这个地址' });
    opener(run.wb.profile, { code: 4, stderr: '' });
    assert.deepEqual(await open('mailto:sales@example.com'), { ok: false, error: '系统没有打开这个地址' });
    assert.equal(run.wb.profile.openedExternally().length, 3, 'each address reached the opener');
    const log = () => fs.readFileSync(path.join(run.wb.profile.dir, 'state', APP_ID, 'logs', 'workbench.log'), 'utf8');
    await waitFor(() => log().includes('xdg-open 失败，退出码 4'), { what: 'both refusals in workbench.log' });
    assert.match(log(), /命令 bridge_open_external 失败：系统没有打开这个地址 — xdg-open: no method available for opening '…'/);
    assert.doesNotMatch(log(), /s3cr3t/);
  });

  test('counts an opener still busy with the handler after a few seconds as taken, and leaves it running', async () => {
    const marker = path.join(run.wb.profile.dir, 'handler-done');
    // What xdg-open does without a desktop of its own: runs the browser and waits for it.
    opener(run.wb.profile, { then: `sleep 6; touch '${marker}'` });
    const started = Date.now();
    assert.deepEqual(await open('https://shop.example/'), { ok: true, value: null });
    const waited = Date.now() - started;
    assert.ok(waited >= 2_500 && waited < 6_000, `answered after ${waited} ms`);
    await waitFor(() => fs.existsSync(marker), { what: 'the opener ran to its end' });
  });
});
