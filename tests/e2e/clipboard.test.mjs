// Links copied on the desktop (xclip on the test's X screen) reach the back office in the
// main view as "clipboard-links", and no other page.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { START_PAGES } from './lib/program.mjs';
import { useConnectedWorkbench, useDemoSite, waitForBackOffice } from './lib/site.mjs';

/**
 * Puts `text` on the clipboard as a desktop program would: xclip takes the selection, then
 * serves it from the background until another program takes it.
 */
function copy(text) {
  return new Promise((resolve, reject) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'inherit'] });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip exited with ${code}`))));
    child.stdin.end(text);
  });
}

const LISTEN = `window.__clip = []; window.quillbeam.listen('clipboard-links', (links) => window.__clip.push(links)).then(() => true)`;

describe('the clipboard watch', { timeout: 120_000 }, () => {
  const site = useDemoSite();
  const run = useConnectedWorkbench(site, 'clipboard');

  test('copied links reach "main" only, once per new text, without the site\'s own', async () => {
    const { wb } = run;
    const main = wb.view('main');
    await waitForBackOffice(main, site.current);
    const labels = START_PAGES;
    for (const label of labels) assert.equal(await wb.view(label).evaluate(LISTEN), true, label);

    await copy(`看看 https://shop.test/item?id=1)。 ${site.current.url('/admin/goods')} http://`);
    await main.waitFor(`window.__clip.length === 1`, { timeout: 15_000, what: 'the first links' });
    assert.deepEqual(await main.evaluate('window.__clip'), [['https://shop.test/item?id=1']]);

    // The same text again is not sent again; another one is.
    await copy(`看看 https://shop.test/item?id=1)。 ${site.current.url('/admin/goods')} http://`);
    await copy('https://b.test/a，https://b.test/a');
    await main.waitFor(`window.__clip.length >= 2`, { timeout: 15_000, what: 'the second links' });
    assert.deepEqual(await main.evaluate('window.__clip'), [
      ['https://shop.test/item?id=1'],
      ['https://b.test/a', 'https://b.test/a'],
    ]);

    // Every event went out before the second one reached "main".
    for (const label of labels.filter((l) => l !== 'main'))
      assert.deepEqual(await wb.view(label).evaluate('window.__clip'), [], `${label} heard the clipboard`);
  });
});
