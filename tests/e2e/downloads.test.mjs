// Downloads from a web tab on the real engine: files arrive whole in the user's download
// folder (from user-dirs.dirs) under safe, unique names; a cancelled one leaves nothing; the
// tab keeps its page and its saved address (across a restart too); the list page and the
// notification show them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { OWN, Profile, startWorkbench } from './lib/program.mjs';
import { CSV, sha256, startDownloadServer } from './lib/download-server.mjs';
import { sentNotifications } from './lib/notifications.mjs';
import { waitFor } from './lib/wait.mjs';

const BIG = 50 * 1024 * 1024;
const LIST = `${OWN}#/downloads`;

describe('downloads', { timeout: 240_000 }, () => {
  let files;
  let profile;
  let wb;
  let folder;
  let tabId;
  let home; // the tab's page address

  const state = async () => (await wb.tabbar()).evaluate("window.quillbeam.invoke('downloads_state')");
  const waitForItem = (predicate, what) =>
    waitFor(async () => (await state()).items.find(predicate) ?? null, { timeout: 60_000, what });
  const listing = () => fs.readdirSync(folder).sort();

  before(async () => {
    files = await startDownloadServer({ big: BIG });
    profile = await Profile.create('downloads');
    await profile.prepare();
    // The user's own download folder, named the way a Chinese desktop names it.
    folder = path.join(profile.dir, 'home', '下载');
    fs.writeFileSync(path.join(profile.configHome, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
    wb = await startWorkbench({ profile, name: 'downloads' });
    home = files.url('/');
    const bar = await wb.tabbar();
    tabId = await bar.evaluate("window.quillbeam.invoke('tabs_new')");
    await bar.evaluate(`window.quillbeam.invoke('tabs_navigate', ${JSON.stringify({ id: tabId, url: home })})`);
    const page = await wb.page(home);
    await page.waitFor("document.readyState === 'complete' && !!document.getElementById('csv')");
  });

  after(async () => {
    if (wb) {
      await wb.stop();
      wb.assertNoPageErrors();
    }
    profile?.remove();
    await files?.close();
  });

  test('an export arrives under its Chinese name, a second one gets " (1)", and the tab stays', async () => {
    const page = await wb.page(home);
    await page.click('#csv');
    const first = await waitForItem((i) => i.name === '报表.csv' && i.state === 'done', '报表.csv done');
    assert.equal(first.path, path.join(folder, '报表.csv'));
    assert.equal(fs.readFileSync(path.join(folder, '报表.csv'), 'utf8'), CSV);

    await page.click('#csv');
    await waitForItem((i) => i.name === '报表 (1).csv' && i.state === 'done', '报表 (1).csv done');
    assert.equal(fs.readFileSync(path.join(folder, '报表 (1).csv'), 'utf8'), CSV);
    // The first file is untouched, and nothing else is in the folder.
    assert.equal(fs.readFileSync(path.join(folder, '报表.csv'), 'utf8'), CSV);
    assert.deepEqual(listing(), ['报表 (1).csv', '报表.csv']);

    // A `download` link names its file itself.
    await page.click('#attr');
    await waitForItem((i) => i.name === '数据.txt' && i.state === 'done', '数据.txt done');
    assert.equal(fs.readFileSync(path.join(folder, '数据.txt'), 'utf8'), '原始数据\n');

    // The page is the same document, and the tab's address and saved address are the page's.
    assert.equal(await page.evaluate('location.href'), home);
    const snap = await wb.waitForSnapshot((s) => s.tabs.some((t) => t.id === tabId && !t.loading));
    assert.equal(snap.tabs.find((t) => t.id === tabId).url, home);
    const saved = await waitFor(() => wb.readConfig()?.tabs, { what: 'the saved tabs' });
    assert.ok(JSON.stringify(saved).includes(JSON.stringify(home)), JSON.stringify(saved));
    assert.ok(!JSON.stringify(saved).includes('/export'), JSON.stringify(saved));

    const told = await waitFor(
      () => sentNotifications().find((n) => n.title === '下载完成' && n.body === '报表.csv'),
      { what: 'the "下载完成" notification' },
    );
    assert.ok(told);
  });

  test('a 50 MB body arrives whole, written under a partial name until complete', async () => {
    const page = await wb.page(home);
    await page.click('#big');
    const done = await waitForItem((i) => i.name === 'big.bin' && i.state === 'done', 'big.bin done');
    assert.equal(done.received, BIG);
    const bytes = fs.readFileSync(path.join(folder, 'big.bin'));
    assert.equal(bytes.length, BIG);
    assert.equal(sha256(bytes), files.bigHash);
    assert.ok(!listing().some((n) => n.endsWith('.download')), listing().join(', '));
  });

  test('a cancelled download from the list leaves no file, and the list shows them all', async () => {
    const page = await wb.page(home);
    await page.click('#slow');
    const running = await waitForItem((i) => i.name === 'slow.bin' && i.state === 'running' && i.received > 0, 'slow.bin running');
    // While it runs the bytes are in a partial file; the final name does not exist yet.
    assert.ok(fs.existsSync(path.join(folder, 'slow.bin.download')), listing().join(', '));
    assert.ok(!fs.existsSync(path.join(folder, 'slow.bin')));

    // The tab bar's button shows it running and opens the list under the bar's right end.
    const bar = await wb.tabbar();
    await bar.waitFor(`document.querySelector('button[aria-label="下载"]')?.classList.contains('running')`, {
      what: 'the downloads button running',
    });
    await bar.click('button[aria-label="下载"]');
    const list = await wb.page(LIST);
    await list.waitFor(`document.querySelector('[data-download-id="${running.id}"]')?.textContent.includes('正在下载')`, {
      what: 'the running download in the list',
    });
    const text = await list.evaluate('document.body.innerText');
    for (const expected of ['报表.csv', '报表 (1).csv', '数据.txt', 'big.bin', '已完成', '每次询问保存位置'])
      assert.ok(text.includes(expected), `${expected} in:\n${text}`);
    await list.click(`[data-download-id="${running.id}"] button:last-child`); // 取消
    await waitForItem((i) => i.id === running.id && i.state === 'cancelled', 'slow.bin cancelled');
    await list.waitFor(`document.querySelector('[data-download-id="${running.id}"]')?.textContent.includes('已取消')`);
    await waitFor(() => !listing().some((n) => n.startsWith('slow.bin')), { what: 'no slow.bin file of any kind' });

    // "重试" fetches it again from its address, as a new download under the free name.
    await list.click(`[data-download-id="${running.id}"] button:last-child`); // 重试
    const again = await waitForItem((i) => i.name === 'slow.bin' && i.id !== running.id && i.state === 'running', 'slow.bin again');
    assert.equal(again.url, running.url);
    await list.waitFor(`!!document.querySelector('[data-download-id="${again.id}"]')`);
    await list.click(`[data-download-id="${again.id}"] button:last-child`); // 取消
    await waitForItem((i) => i.id === again.id && i.state === 'cancelled', 'the retried slow.bin cancelled');
    await waitFor(() => !listing().some((n) => n.startsWith('slow.bin')), { what: 'no slow.bin file after the retry' });

    const shot = await wb.screenshot('downloads-list');
    assert.ok(fs.statSync(shot).size > 0);
    // Esc closes the list.
    await list.press('Escape');
    await waitFor(async () => !(await state()).open, { what: 'the list closed' });
  });

  test('after a restart the tab shows its page again, not a download', async () => {
    await wb.restart();
    const page = await wb.page(home, { timeout: 30_000 });
    await page.waitFor("document.getElementById('here')?.textContent === '导出页'");
    const snap = await wb.waitForSnapshot((s) => s.tabs.some((t) => t.url === home && !t.loading));
    assert.ok(snap);
    // Nothing was downloaded again by the restart.
    assert.deepEqual(listing(), ['big.bin', '报表 (1).csv', '报表.csv', '数据.txt'].sort());
  });
});
