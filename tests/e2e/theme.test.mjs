// The colour setting reaches every workbench page at once, is stored, and holds at the
// next start.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { START_PAGES } from './lib/program.mjs';
import { useWorkbench } from './lib/suite.mjs';
import { waitFor } from './lib/wait.mjs';

describe('theme', { timeout: 120_000 }, () => {
  const run = useWorkbench({ name: 'theme' });
  const themes = async () => {
    const seen = {};
    for (const label of START_PAGES) seen[label] = await run.wb.view(label).evaluate('document.documentElement.dataset.theme');
    return seen;
  };
  const all = (theme) => Object.fromEntries(START_PAGES.map((label) => [label, theme]));

  test('choosing "dark" in the tab bar turns every page dark and is stored', async () => {
    const { wb } = run;
    await waitFor(async () => JSON.stringify(await themes()) === JSON.stringify(all('system')), { what: 'pages on the system theme' });
    const settings = await (await wb.tabbar()).evaluate(`window.quillbeam.invoke('bridge_settings', { patch: { theme: 'dark' } })`);
    assert.equal(settings.theme, 'dark');
    await waitFor(async () => JSON.stringify(await themes()) === JSON.stringify(all('dark')), { what: 'every page dark' });
    assert.equal(wb.readConfig()?.settings?.theme, 'dark');
  });

  test('the pages start dark at the next start', async () => {
    const { wb } = run;
    await wb.restart();
    await waitFor(async () => JSON.stringify(await themes()) === JSON.stringify(all('dark')), { what: 'every page dark after a restart' });
  });

  test('a theme other than the three exact texts is dropped and changes nothing', async () => {
    const { wb } = run;
    const bar = await wb.tabbar();
    await bar.evaluate(`window.__heard = []; window.quillbeam.listen('workbench-settings', (s) => window.__heard.push(s.theme)).then(() => true)`);
    const settings = await bar.evaluate(`window.quillbeam.invoke('bridge_settings', { patch: { theme: 'Light' } })`);
    assert.equal(settings.theme, 'dark');
    assert.equal(wb.readConfig()?.settings?.theme, 'dark');
    // The pages hear the unchanged settings again, and stay dark.
    assert.deepEqual(await bar.waitFor('window.__heard.length > 0 && window.__heard'), ['dark']);
    assert.deepEqual(await themes(), all('dark'));
  });
});
