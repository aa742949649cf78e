// What a person sends and where they go in a web tab is exactly what the engine does: a form
// posted to another site arrives as a post with its fields and Referer, soon after the page
// loaded and more than a minute later; Back and Forward after a minute are steps in the
// history. Requests carry the system's languages first (the program runs under a Chinese
// locale here).
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startNavigationSite } from './lib/navigation-site.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

describe('navigation in web tabs', { timeout: 240_000 }, () => {
  let site;
  before(async () => {
    site = await startNavigationSite();
  });
  after(() => site?.close());
  const run = useWorkbench({ name: 'navigation', env: { LANG: 'zh_CN.UTF-8', LANGUAGE: '', LC_ALL: '' } });

  const bar = () => run.wb.tabbar();
  const invoke = async (command, args = {}) =>
    (await bar()).evaluate(`window.quillbeam.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  const tabOf = (snap, id) => snap.tabs.find((t) => t.id === id);

  /** A new web tab on `url`, loaded; returns its id and page. */
  async function openTab(url) {
    const id = await invoke('tabs_new');
    await invoke('tabs_navigate', { id, url });
    await run.wb.waitForSnapshot((s) => tabOf(s, id)?.url === url && !tabOf(s, id).loading, { what: `${url} loaded` });
    const page = await run.wb.page(url);
    await page.waitFor(`document.readyState === 'complete'`);
    return { id, page };
  }

  /** Shows tab `id`, clicks the form's button like a person, and waits for the receipt. */
  async function send(id, page, n) {
    await invoke('tabs_select', { id });
    await page.click('#send');
    const receipt = site.url('other', `/received?n=${n}`);
    await run.wb.waitForSnapshot((s) => tabOf(s, id).url === receipt && !tabOf(s, id).loading, {
      what: `the receipt of post ${n}`,
    });
    return receipt;
  }

  test('cross-site posts after 5 s and after 65 s arrive whole; Back and Forward after a minute are history steps', async () => {
    const form = site.url('shop', '/form');
    const early = await openTab(form);
    const late = await openTab(form);
    const lateLoaded = Date.now() - (await late.page.evaluate('performance.now()'));

    await early.page.waitFor('performance.now() > 5000', { timeout: 20_000 });
    const receipt = await send(early.id, early.page, 1);
    const firstSent = Date.now();

    // More than a minute after the page loaded and after the other site was last reached.
    await waitFor(() => Date.now() - lateLoaded > 65_000 && Date.now() - firstSent > 61_000, {
      timeout: 90_000,
      interval: 500,
      what: 'a minute to pass',
    });
    await send(late.id, late.page, 2);
    assert.equal(site.posts.length, 2);
    for (const post of site.posts)
      assert.deepEqual(
        { method: post.method, host: post.host, fields: post.fields, referer: post.referer },
        // The engine's default policy (strict-origin-when-cross-origin) sends the origin across sites.
        { method: 'POST', host: 'other.test', fields: { item: '茶叶', qty: '3' }, referer: `${new URL(form).origin}/` },
      );
    assert.equal(site.requests.filter((r) => r.path === '/receive' && r.method !== 'POST').length, 0, 'never sent again as a visit');

    // The early tab: form → receipt; shop.test was last reached over a minute ago.
    await invoke('tabs_select', { id: early.id });
    const step = async (action, url) => {
      await invoke('tabs_history', { id: early.id, action });
      const snap = await run.wb.waitForSnapshot((s) => tabOf(s, early.id).url === url && !tabOf(s, early.id).loading, {
        what: `${action} to ${url}`,
      });
      const page = await run.wb.page(url);
      await page.waitFor(`document.readyState === 'complete'`);
      return { tab: tabOf(snap, early.id), length: await page.evaluate('history.length') };
    };
    const before = await (await run.wb.page(receipt)).evaluate('history.length');
    const back = await step('back', form);
    assert.deepEqual(
      { forward: back.tab.canGoForward, length: back.length },
      { forward: true, length: before },
      'Back went to the form, with the receipt ahead and nothing added',
    );
    const forward = await step('forward', receipt);
    assert.deepEqual(
      { back: forward.tab.canGoBack, forward: forward.tab.canGoForward, length: forward.length },
      { back: true, forward: false, length: before },
    );
    assert.equal(site.posts.length, 2, 'Forward loads the receipt, not the post again');
  });

  test('requests carry the system’s languages first', async () => {
    const url = site.url('shop', '/headers');
    const { page } = await openTab(url);
    assert.equal(await page.evaluate(`document.getElementById('lang').textContent`), 'zh-CN,zh;q=0.9,en;q=0.8');
    assert.ok(
      site.requests.filter((r) => r.host.endsWith('.test')).every((r) => r.acceptLanguage?.startsWith('zh-CN,zh;q=0.9')),
      'every request of the run',
    );
  });
});
