// Connecting a fresh workbench to the site and working in it, with the real pieces: the demo
// site, the sidecar, the Secret Service of the session bus and a second launch of the program
// carrying the site's quillbeam:// link.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { lookupSecret } from './lib/keyring.mjs';
import { sentNotifications } from './lib/notifications.mjs';
import { launchAgain } from './lib/processes.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

// Short jobs, so a task runs to its end within a test. The sidecar inherits this.
process.env.QUILLBEAM_SIDECAR_JOB_MS = '2000';

const CONNECT_VIEW = `document.querySelector('[data-view]')?.dataset.view`;

/** Every file under `dir` whose bytes contain `needle`. */
function filesContaining(dir, needle) {
  const hits = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.path ?? entry.parentPath, entry.name);
    if (fs.readFileSync(file).includes(needle)) hits.push(file);
  }
  return hits;
}

/** The main view's committed top-level addresses, in order, from now on. */
async function recordNavigations(page) {
  const urls = [];
  await page.client.Page.enable();
  page.client.on('Page.frameNavigated', ({ frame }) => {
    if (!frame.parentId) urls.push(frame.url);
  });
  return urls;
}

/** The back office's tasks as the page shows them: id → {title, state, progress}. */
const SHOWN_TASKS = `Object.fromEntries([...document.querySelectorAll('#task-list [data-testid=task]')].map((li) =>
  [li.dataset.taskId, { title: li.querySelector('.grow').textContent.split(' · ')[0], state: li.dataset.state, progress: Number(li.dataset.progress) }]))`;

describe('connecting a fresh workbench to the site', { timeout: 300_000 }, () => {
  const site = useDemoSite();
  const run = useWorkbench({ name: 'connect' });
  let main;

  test('a fresh profile shows the connect screen and is not connected', async () => {
    main = run.wb.view('main');
    await main.waitFor(`${CONNECT_VIEW} === 'connect' && document.querySelector('h1')?.textContent === '连接你的网站'`, {
      timeout: 20_000,
    });
    const info = await main.evaluate(`window.quillbeam.invoke('app_info')`);
    assert.deepEqual({ site: info.site, connected: info.connected }, { site: null, connected: false });
  });

  test('a second launch with the site link exits at once and the screen asks to confirm the account', async () => {
    const { wb } = run;
    const { link } = await site.current.newCode();
    const second = await launchAgain(wb.profile, [link]);
    assert.equal(second.code, 0, `the second launch ended with ${JSON.stringify(second)}`);
    assert.ok(second.ms < 8_000, `the second launch took ${second.ms} ms`);

    await main.waitFor(`${CONNECT_VIEW} === 'confirm' && !document.querySelector('button.primary').disabled`, {
      what: 'the confirm view with a previewed account',
    });
    const facts = await main.evaluate(`(() => {
      const dd = [...document.querySelectorAll('dl.facts dd')].map((d) => d.textContent.trim());
      return { heading: document.querySelector('h1').textContent, site: dd[0], account: dd[1], button: document.querySelector('button.primary').textContent.trim() };
    })()`);
    assert.deepEqual(facts, {
      heading: '连接这个网站？',
      site: `127.0.0.1:${site.current.port}`,
      account: 'admin（管理员）',
      button: '连接',
    });
    // Nothing is stored before the user confirms.
    assert.equal(await lookupSecret(site.current.origin), null);
    assert.equal(wb.readConfig()?.site, undefined);
    assert.ok(wb.exitStatus === null, 'the first workbench still runs');
  });

  test('“连接” keeps the key in the keyring only and enters the back office in the main view', async () => {
    const { wb } = run;
    await main.click('button.primary');
    await waitForBackOffice(main, site.current);

    const key = await lookupSecret(site.current.origin);
    assert.match(key ?? '', /\S{16,}/, 'a key in the Secret Service under the site origin');
    assert.equal(wb.readConfig().site, site.current.origin);
    assert.deepEqual(filesContaining(wb.profile.dir, key), [], 'the key is in no file of the profile');
    assert.ok(!fs.readFileSync(wb.logPath).includes(key), 'nor in the program output');

    const { devices } = await site.current.state();
    assert.equal(devices.length, 1);
    assert.equal(devices[0].revoked, false);
    // Entered through the site's one-time entry, not its login form: one workbench session.
    assert.deepEqual((await site.current.state()).sessions.map((s) => s.via), ['workbench']);
    assert.deepEqual((await run.wb.snapshot()).tabs.map((t) => t.id), ['main']);
  });
});

describe('a workbench started with the site link', { timeout: 120_000 }, () => {
  const site = useDemoSite();
  const link = { current: null };
  before(async () => {
    link.current = (await site.current.newCode()).link;
  });
  const run = useWorkbench(() => ({ name: 'connect-launch', args: [link.current] }));

  test('asks at once to confirm the site of the link', async () => {
    const main = run.wb.view('main');
    await main.waitFor(`${CONNECT_VIEW} === 'confirm' && document.querySelectorAll('dl.facts dd')[1]?.textContent === 'admin（管理员）'`, {
      timeout: 20_000,
      what: 'the confirm view with the previewed account',
    });
    assert.equal(await main.evaluate(`document.querySelector('dl.facts dd').textContent`), `127.0.0.1:${site.current.port}`);
  });
});

describe('working in the back office of a connected workbench', { timeout: 300_000 }, () => {
  const site = useDemoSite();
  const run = useConnectedWorkbench(site, 'connected');
  let main;

  test('the workbench enters the back office by itself at start', async () => {
    main = run.wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    assert.deepEqual((await site.current.state()).sessions.map((s) => s.via), ['workbench']);
  });

  test('the back office lists tasks through the bridge and follows a new one to its end', async () => {
    const title = `同步演示 ${Date.now()}`;
    // Every progress value the page shows for the new task, as it draws them.
    await main.evaluate(`(() => {
      window.__seen = [];
      new MutationObserver(() => {
        for (const li of document.querySelectorAll('#task-list [data-testid=task]'))
          if (li.textContent.startsWith(${JSON.stringify(title)})) window.__seen.push(li.dataset.state + ':' + li.dataset.progress);
      }).observe(document.getElementById('task-list'), { childList: true, subtree: true, attributes: true });
    })()`);
    const eventsBefore = Number(await main.evaluate(`document.getElementById('event-count').textContent`));
    await main.evaluate(`document.getElementById('task-title').value = ${JSON.stringify(title)}`);
    await main.click('#task-add');

    const id = await main.waitFor(`Object.entries(${SHOWN_TASKS}).find(([, t]) => t.title === ${JSON.stringify(title)})?.[0]`, {
      what: 'the new task listed',
    });
    await main.waitFor(`${SHOWN_TASKS}[${JSON.stringify(id)}]?.state === 'done'`, { timeout: 40_000, what: 'the task done' });
    const shown = (await main.evaluate(`${SHOWN_TASKS}`))[id];
    assert.deepEqual(shown, { title, state: 'done', progress: 100 });
    const seen = await main.evaluate('window.__seen');
    assert.ok(seen.some((s) => /^running:([1-9]\d?)$/.test(s)), `a running step between 0 and 100 was shown: ${seen}`);

    // The progress reached the page as "workbench-event"s, and the last one is this task's.
    assert.ok(Number(await main.evaluate(`document.getElementById('event-count').textContent`)) > eventsBefore + 2);
    const last = JSON.parse(await main.evaluate(`document.getElementById('last-event').textContent`));
    assert.equal(last.task.id, id);
    // The finished task became a desktop notification on the session bus.
    await waitFor(() => sentNotifications().some((n) => n.title === '任务完成' && n.body === `“${title}”已经完成`), {
      what: 'the notification of the finished task',
    });
    // The reply the page drew came through bridge_call: the same list straight from the bridge.
    const reply = await main.evaluate(`window.quillbeam.invoke('bridge_call', { method: 'GET', path: '/tasks' })`);
    assert.equal(reply.tasks.find((t) => t.id === id)?.state, 'done');
  });

  test('tasks queued before a restart of the workbench are still queued after it', async () => {
    const { wb } = run;
    const call = (method, path, body) =>
      main.evaluate(`window.quillbeam.invoke('bridge_call', ${JSON.stringify({ method, path, body })})`);
    await call('POST', '/tasks/pause-all');
    const queued = [];
    for (const title of ['重启前排队 1', '重启前排队 2']) queued.push(await call('POST', '/tasks', { kind: 'sync', title }));
    assert.deepEqual(queued.map((t) => t.state), ['queued', 'queued']);

    await wb.restart();
    main = wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    const after = await call('GET', '/tasks');
    assert.equal(after.paused, true);
    assert.deepEqual(
      queued.map((t) => after.tasks.find((a) => a.id === t.id)).map((t) => t && { title: t.title, state: t.state }),
      queued.map((t) => ({ title: t.title, state: 'queued' })),
    );

    await call('POST', '/tasks/resume-all');
    await waitFor(
      async () => {
        const { tasks } = await call('GET', '/tasks');
        return queued.every((q) => tasks.find((t) => t.id === q.id)?.state === 'done');
      },
      { timeout: 60_000, what: 'both queued tasks done after resuming' },
    );
  });

  test('disconnecting from the back office returns to the connect screen and forgets the key', async () => {
    const { wb } = run;
    // The page is replaced while the call runs, so its answer is not awaited.
    await main.evaluate(`window.quillbeam.invoke('bridge_disconnect').catch(() => {}); true`);
    await main.waitFor(
      `location.href.startsWith('quillbeam-app:') && ${CONNECT_VIEW} === 'connect' && document.querySelector('h1')?.textContent === '连接你的网站'`,
      { timeout: 20_000, what: 'the connect screen' },
    );
    const info = await main.evaluate(`window.quillbeam.invoke('app_info')`);
    assert.deepEqual({ site: info.site, connected: info.connected }, { site: site.current.origin, connected: false });
    assert.equal(await lookupSecret(site.current.origin), null);
    assert.equal(wb.readConfig().site, site.current.origin, 'the site address is kept');
    const { devices } = await site.current.state();
    assert.deepEqual(devices.map((d) => d.revoked), [true], 'the site revoked the key');
  });
});

describe('a connected workbench whose site session has expired', { timeout: 120_000 }, () => {
  const site = useDemoSite();
  const run = useConnectedWorkbench(site, 'connect-expired');
  let main;

  test('starts in the back office, which keeps its bridge over a reload', async () => {
    main = run.wb.view('main');
    await waitForBackOffice(main, site.current, { timeout: 30_000 });
    await main.evaluate('window.__oldPage = true; setTimeout(() => location.reload(), 0); true');
    await main.waitFor(`window.__oldPage === undefined && document.readyState === 'complete'`, { what: 'the reloaded page' });
    assert.equal(await main.evaluate('typeof window.quillbeam'), 'object', 'window.quillbeam after a reload');
    await waitForBackOffice(main, site.current);
  });

  test('an expired session is entered again without the login page ever showing', async () => {
    const navigations = await recordNavigations(main);
    const { expired } = await site.current.expireSessions();
    assert.ok(expired >= 1);
    await main.evaluate('window.__oldPage = true');
    await main.client.Page.reload();
    await main.waitFor(
      `window.__oldPage === undefined && location.href === ${JSON.stringify(site.current.url('/admin'))} && document.readyState === 'complete'`,
      { timeout: 20_000, what: 'the back office loaded again' },
    );

    const login = navigations.filter((u) => new URL(u).pathname === '/admin/login');
    assert.deepEqual(login, [], `committed addresses: ${navigations.join(', ')}`);
    assert.equal(navigations.at(-1), site.current.url('/admin'));
    const { sessions } = await site.current.state();
    assert.deepEqual(sessions.map((s) => s.via), ['workbench'], 'a new session through the device key');
    // The page entered again is the back office in the workbench, with its bridge.
    assert.equal(await main.evaluate('typeof window.quillbeam'), 'object', 'window.quillbeam in the re-entered page');
    await waitForBackOffice(main, site.current);
  });
});
