// The icon files drawn from icons/icon.svg (the build's target "icons"): every picture at the
// size its name or its container says, read back by ImageMagick (.png, .ico) and by walking
// the .icns chunks.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from '../e2e/lib/program.mjs';

const dir = path.join(ROOT, process.env.QB_BUILD_DIR ?? 'build', 'icons');

/** Width and height from a PNG's header. */
function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('the icons', { skip: fs.existsSync(dir) ? false : `no ${dir}: build the target icons` }, () => {
  test('the PNG set and the bundle icons have their sizes', () => {
    for (const size of [16, 22, 24, 32, 48, 64, 128, 256, 512])
      assert.deepEqual(pngSize(fs.readFileSync(path.join(dir, `hicolor/${size}x${size}/apps/cn.fernvale.quillbeam.workbench.png`))), [size, size]);
    assert.deepEqual(pngSize(fs.readFileSync(path.join(dir, '32x32.png'))), [32, 32]);
    assert.deepEqual(pngSize(fs.readFileSync(path.join(dir, '128x128.png'))), [128, 128]);
    assert.deepEqual(pngSize(fs.readFileSync(path.join(dir, '128x128@2x.png'))), [256, 256]);
  });

  test('the .ico holds every Windows size, and the .icns its chunks end to end', () => {
    const frames = execFileSync('/usr/bin/identify', ['-format', '%wx%h\n', path.join(dir, 'icon.ico')], { encoding: 'utf8' });
    assert.deepEqual(frames.trim().split('\n'), ['16x16', '24x24', '32x32', '48x48', '64x64', '128x128', '256x256']);

    const icns = fs.readFileSync(path.join(dir, 'icon.icns'));
    assert.equal(icns.subarray(0, 4).toString('latin1'), 'icns');
    assert.equal(icns.readUInt32BE(4), icns.length);
    const chunks = {};
    for (let at = 8; at < icns.length; ) {
      const length = icns.readUInt32BE(at + 4);
      assert.ok(length > 8 && at + length <= icns.length, `chunk at ${at}`);
      chunks[icns.subarray(at, at + 4).toString('latin1')] = pngSize(icns.subarray(at + 8, at + length))[0];
      at += length;
    }
    assert.deepEqual(chunks, { icp4: 16, icp5: 32, ic11: 32, icp6: 64, ic12: 64, ic07: 128, ic08: 256, ic13: 256, ic09: 512, ic14: 512, ic10: 1024 });
  });
});
