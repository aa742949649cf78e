// Makes every icon file of the program from icons/icon.svg: the PNG set of the desktop's
// icon theme, the bundle icons (32x32.png, 128x128.png, 128x128@2x.png), the Windows
// icon.ico and the macOS icon.icns. The SVG is drawn by rsvg-convert; the .ico and .icns hold
// those same pictures as PNG.
//
//   node icons/build.mjs <output folder>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const source = path.join(path.dirname(fileURLToPath(import.meta.url)), 'icon.svg');
const out = process.argv[2];
if (!out) {
  console.error('usage: node icons/build.mjs <output folder>');
  process.exit(2);
}

/** The icon theme's own name for the program's icon (the desktop entry's Icon key). */
export const ICON_NAME = 'cn.fernvale.quillbeam.workbench';
const THEME_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];
const ICO_SIZES = [16, 24, 32, 48, 64, 128, 256];
// The icns types that hold a PNG, by its edge in pixels (a "@2x" type shares its edge).
const ICNS_TYPES = [
  ['icp4', 16],
  ['icp5', 32],
  ['ic11', 32],
  ['icp6', 64],
  ['ic12', 64],
  ['ic07', 128],
  ['ic08', 256],
  ['ic13', 256],
  ['ic09', 512],
  ['ic14', 512],
  ['ic10', 1024],
];

const drawn = new Map();
function png(size) {
  if (!drawn.has(size))
    drawn.set(size, execFileSync('rsvg-convert', ['--width', String(size), '--height', String(size), source]));
  return drawn.get(size);
}

function write(name, bytes) {
  const file = path.join(out, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
}

/** An .ico whose entries are PNG pictures (read by Windows since Vista). */
function ico(sizes) {
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // an icon, not a cursor
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  const images = sizes.map((size, i) => {
    const image = png(size);
    const entry = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, entry); // 0 stands for 256
    header.writeUInt8(size >= 256 ? 0 : size, entry + 1);
    header.writeUInt8(0, entry + 2); // no palette
    header.writeUInt8(0, entry + 3);
    header.writeUInt16LE(1, entry + 4); // colour planes
    header.writeUInt16LE(32, entry + 6); // bits per pixel
    header.writeUInt32LE(image.length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += image.length;
    return image;
  });
  return Buffer.concat([header, ...images]);
}

function icns(types) {
  const chunks = types.map(([type, size]) => {
    const image = png(size);
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(8 + image.length, 4);
    return Buffer.concat([head, image]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(8 + chunks.reduce((n, c) => n + c.length, 0), 4);
  return Buffer.concat([head, ...chunks]);
}

for (const size of THEME_SIZES) write(`hicolor/${size}x${size}/apps/${ICON_NAME}.png`, png(size));
write('32x32.png', png(32));
write('128x128.png', png(128));
write('128x128@2x.png', png(256));
write('icon.ico', ico(ICO_SIZES));
write('icon.icns', icns(ICNS_TYPES));
