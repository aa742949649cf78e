// Links of the program's scheme reaching the real program: through Debian's own xdg-open
// and the desktop entry the program registers, through second launches (also while the
// first one is still starting), and what a second launch reports when they cannot arrive.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { APP_ID, BINARY, Profile, Workbench } from './lib/program.mjs';
import { launchAgain } from './lib/processes.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

const execFileP = promisify(execFile);
const CONNECT_VIEW = `document.querySelector('[data-view]')?.dataset.view`;
/** The account the confirm view shows once the site answered the preview. */
const SHOWN_ACCOUNT = `document.querySelectorAll('dl.facts dd')[1]?.textContent`;

/**
 * The site's connect-code preview, standing in for the back office: every code it is asked
 * about, in order; the account it answers is named after the code.
 */
function usePreviewSite() {
  const site = { previews: [], origin: null };
  let server;
  before(async () => {
    server = http.createServer((req, res) => {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        const code = req.url === '/api/workbench/preview' ? JSON.parse(body || '{}').code : undefined;
        if (code !== undefined) site.previews.push(code);
        res.writeHead(code === undefined ? 404 : 200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(code === undefined ? { error: 'not found' } : { account: { username: code, roleLabel: '管理员' } }));
      });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    site.origin = `http://127.0.0.1:${server.address().port}`;
  });
  after(() => new Promise((resolve) => server?.close(resolve)));
  site.link = (code) => `quillbeam://connect?site=${encodeURIComponent(site.origin)}&code=${code}`;
  return site;
}

/** Waits for the connect screen to show the account previewed for `code`. */
function waitForConfirmOf(main, code) {
  return main.waitFor(`${CONNECT_VIEW} === 'confirm' && ${SHOWN_ACCOUNT} === ${JSON.stringify(`${code}（管理员）`)}`, {
    timeout: 20_000,
    what: `the confirm view for code ${code}`,
  });
}

describe('links handed to a running workbench', { timeout: 180_000 }, () => {
  const site = usePreviewSite();
  const run = useWorkbench({ name: 'deep-links' });

  test("the system's xdg-open runs the registered entry, and the link arrives once", async () => {
    const { wb } = run;
    const entry = path.join(wb.profile.dir, 'data', 'applications', `${APP_ID}.desktop`);
    await waitFor(() => fs.existsSync(entry), { what: 'the desktop entry' });
    assert.match(fs.readFileSync(entry, 'utf8'), new RegExp(`^Exec=${BINARY.replace(/[.]/g, '\\.')} %u$`, 'm'));

    // xdg-open without a desktop environment of its own: its generic opener reads the
    // default handler from mimeapps.list and runs the entry's Exec line itself.
    const env = { ...process.env, ...wb.profile.env(), XDG_CURRENT_DESKTOP: 'X-Generic', QTWEBENGINE_DISABLE_SANDBOX: '1' };
    delete env.QTWEBENGINE_REMOTE_DEBUGGING;
    const link = site.link('xdg');
    const opened = await execFileP('/usr/bin/xdg-open', [link], { env, timeout: 15_000 }).catch((e) => e);
    assert.equal(opened.code ?? 0, 0, `xdg-open failed: ${opened.stderr}`);

    await waitForConfirmOf(wb.view('main'), 'xdg');
    assert.deepEqual(site.previews, ['xdg'], 'one preview for one link');
    assert.deepEqual(await wb.view('tabbar').evaluate(`window.quillbeam.invoke('take_deep_links')`), [link]);
  });

  test('of many links in one launch, only the last connect link is acted on', async () => {
    const { wb } = run;
    site.previews.length = 0;
    const links = Array.from({ length: 200 }, (_, i) => site.link(`batch${i}`));
    const second = await launchAgain(wb.profile, [...links, 'quillbeam://settings']);
    assert.equal(second.code, 0, second.output);
    await waitForConfirmOf(wb.view('main'), 'batch199');
    assert.deepEqual(site.previews, ['batch199']);
  });

  test('a launch whose arguments cannot be delivered says so and fails', async () => {
    const { wb } = run;
    // Over the hand-over's limit of 1 MiB (one argument may hold at most 128 KiB).
    const second = await launchAgain(wb.profile, Array.from({ length: 10 }, () => 'x'.repeat(120 * 1024)));
    assert.notEqual(second.code, 0);
    assert.match(second.output, /工作台已经在运行，但没有收到这次启动的参数：启动参数太长/);
    // The running workbench still takes the next one.
    const next = await launchAgain(wb.profile, [site.link('after')]);
    assert.equal(next.code, 0, next.output);
    await waitForConfirmOf(wb.view('main'), 'after');
  });
});

describe('a link arriving while the workbench starts', { timeout: 120_000 }, () => {
  const site = usePreviewSite();
  let wb;
  after(async () => {
    await wb?.stop();
    wb?.profile.remove();
  });

  test('waits for the start-up and reaches the connect screen', async () => {
    const profile = await Profile.create('deep-links-start');
    const socket = path.join(profile.dir, 'runtime', `${APP_ID}.sock`);
    wb = new Workbench(profile, 'deep-links-start', []);
    const starting = wb.start();
    // The socket is there before the start-up runs; the launch is answered after it.
    await waitFor(() => fs.existsSync(socket), { interval: 5, what: 'the single-instance socket' });
    const second = await launchAgain(profile, [site.link('early')]);
    assert.equal(second.code, 0, second.output);
    await starting;
    await waitForConfirmOf(wb.view('main'), 'early');
    assert.deepEqual(site.previews, ['early']);
  });
});
