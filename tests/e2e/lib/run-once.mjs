// Starts the workbench on a kept profile, waits until the tab bar has drawn, saves a picture
// of the screen and stops. Used by scripts/run on a machine without a display.
//   node run-once.mjs <profile folder> <screenshot.png>
import fs from 'node:fs';
import path from 'node:path';
import { Profile, Workbench } from './program.mjs';

const [profileDir, picture] = process.argv.slice(2);
if (!profileDir || !picture) {
  console.error('usage: node run-once.mjs <profile folder> <screenshot.png>');
  process.exit(2);
}
const profile = new Profile(path.resolve(profileDir));
profile.recordSystemOpen = false;
const wb = new Workbench(profile, 'run', []);
let failed = false;
try {
  await wb.start();
  const bar = await wb.tabbar();
  // Drawn: the bar holds its tabs from the host's snapshot, the fonts are in, and a frame
  // has been painted since.
  await bar.waitFor(`document.querySelector('nav.tabbar [role=tab]') !== null && document.fonts.status === 'loaded'`, {
    timeout: 20_000,
    what: 'the tab bar drawn',
  });
  await bar.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
  const snap = await wb.snapshot();
  const shot = await wb.screenshot('run-screenshot');
  fs.mkdirSync(path.dirname(path.resolve(picture)), { recursive: true });
  fs.renameSync(shot, path.resolve(picture));
  console.log(`tabs: ${snap.tabs.map((t) => `${t.title}${t.url ? ` <${t.url}>` : ''}`).join(', ')}`);
  console.log(path.resolve(picture));
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
} finally {
  await wb.stop().catch((e) => {
    failed = true;
    console.error(e.message ?? e);
  });
}
process.exit(failed ? 1 : 0);
