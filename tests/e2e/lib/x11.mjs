// The X screen seen from outside the program, through xdotool: the native pop-up menus (Qt
// menus, X windows of their own: they appear where the X pointer is and the keyboard goes to
// them while they are open, since a pop-up grabs it) and which view is on top where.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './wait.mjs';

const execFileP = promisify(execFile);

export async function xdotool(...args) {
  const { stdout } = await execFileP('xdotool', args.map(String));
  return stdout.trim();
}

/** The X id of the program's main window once it is shown (its title ends with the product's name). */
export function shownMainWindow() {
  return waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', '翠屿引擎工作台$').catch(() => '')).split('\n')[0] || null, {
    what: 'the main window shown',
  });
}

/** Ids of the visible X windows (any name, any class). */
export async function visibleWindows() {
  try {
    return new Set((await xdotool('search', '--onlyvisible', '--name', '')).split('\n').filter(Boolean));
  } catch {
    return new Set(); // xdotool exits 1 when nothing matches
  }
}

export async function windowGeometry(id) {
  const out = await xdotool('getwindowgeometry', '--shell', id);
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), w: Number(v.WIDTH), h: Number(v.HEIGHT) };
}

export async function pointerLocation() {
  const out = await xdotool('getmouselocation', '--shell');
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y) };
}

/**
 * Runs `open` (which should make the program pop up a menu) and waits for the new visible
 * window; returns {id, geometry}.
 */
export async function openMenu(open) {
  const before = await visibleWindows();
  await open();
  const id = await waitFor(
    async () => [...(await visibleWindows())].find((w) => !before.has(w)),
    { what: 'a native menu window' },
  );
  return { id, geometry: await windowGeometry(id) };
}

/** Chooses the `index`-th item (from 0, separators not counted) with the arrow keys. */
export async function chooseItem(menu, index) {
  const keys = [...Array(index + 1).fill('Down'), 'Return'];
  await xdotool('key', '--delay', 60, ...keys);
  await waitFor(async () => !(await visibleWindows()).has(menu.id), { what: 'the menu closed' });
}

export async function dismissMenu(menu) {
  await xdotool('key', 'Escape');
  await waitFor(async () => !(await visibleWindows()).has(menu.id), { what: 'the menu closed' });
}

/**
 * Which of `pages` ({label: Page}) is on top at screen point (x, y): the real X pointer is
 * moved there and the page that hears the mouse is the one a user would be pointing at.
 * The program's window sits at the screen's top-left corner (no window manager), so screen
 * and window coordinates are the same. The pointer is parked outside the window afterwards.
 */
export async function viewAt(pages, x, y) {
  const hear = `(() => {
    window.__qbHeard = 0;
    if (!window.__qbEar) {
      window.__qbEar = true;
      addEventListener('mousemove', () => window.__qbHeard++, true);
    }
  })()`;
  const entries = Object.entries(pages);
  await Promise.all(entries.map(([, page]) => page.evaluate(hear)));
  await xdotool('mousemove', x, y);
  await xdotool('mousemove', x + 1, y + 1);
  // A view the program raises or shows a moment after the command that asked for it has
  // returned hears nothing from a pointer that has stopped: it keeps moving by a pixel.
  let nudge = 0;
  try {
    return await waitFor(
      async () => {
        for (const [label, page] of entries) if ((await page.evaluate('window.__qbHeard')) > 0) return label;
        nudge ^= 1;
        await xdotool('mousemove', x + nudge, y + nudge);
        return null;
      },
      { what: `a page hearing the pointer at ${x},${y}`, timeout: 5_000 },
    );
  } finally {
    await parkPointer();
  }
}

/** Moves the X pointer off the program's window, where it disturbs nothing. */
export function parkPointer() {
  return xdotool('mousemove', 1395, 895);
}

// ---- the tray (trayer on the test screen; the program's mark found by its accent colour) ----

// The mark's accent disc (#0f8a6a): no other colour on the tray is near it.
const ACCENT = [0x0f, 0x8a, 0x6a];

/** The tray's window (trayer) and its place on the screen, or null while there is none. */
export async function trayWindow() {
  try {
    const ids = (await xdotool('search', '--onlyvisible', '--class', 'trayer')).split('\n').filter(Boolean);
    return ids.length ? windowGeometry(ids[0]) : null;
  } catch {
    return null; // nothing matched yet
  }
}

/** The centre of the accent-coloured pixels inside `area` of the screen, or null. */
export async function accentIn(area) {
  const { stdout } = await execFileP(
    'import',
    ['-window', 'root', '-crop', `${area.w}x${area.h}+${area.x}+${area.y}`, '-depth', '8', 'rgb:-'],
    { encoding: 'buffer', maxBuffer: 1 << 24 },
  );
  let n = 0, sx = 0, sy = 0;
  for (let i = 0; i + 2 < stdout.length; i += 3) {
    if (ACCENT.every((c, k) => Math.abs(stdout[i + k] - c) <= 24)) {
      const p = i / 3;
      sx += p % area.w;
      sy += Math.floor(p / area.w);
      n++;
    }
  }
  return n >= 4 ? { x: area.x + Math.round(sx / n), y: area.y + Math.round(sy / n) } : null;
}

/** The centre of the program's mark in the tray, or null while it is not there. */
export async function trayIcon() {
  const area = await trayWindow();
  return area ? accentIn(area) : null;
}
