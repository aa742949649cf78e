// How fast the update checks a package's signature: a 100 MB file signed by the minisign
// program (prehashed and legacy forms), checked by the workbench's own code (build/update_verify)
// and by `minisign -V` on the same file, alternately, in the same run. Ours two ways: the
// verification alone, as minisign does it (the file read in pieces, each hashed as it comes),
// and as the update does with a download (each piece also kept in the spool). MB/s from the
// median of `runs` runs (5 by default).
//   node bench/update.mjs [runs]        (needs cmake --build build --target update_verify)
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BUILD = path.join(ROOT, process.env.QB_BUILD_DIR ?? 'build');
const TOOL = path.join(BUILD, 'bench', 'update_verify');
const RUNS = Number(process.argv[2] ?? 5);
const SIZE = 100 * 1000 * 1000;
const OUT = path.join(BUILD, 'bench', 'update.json');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-update-bench-'));
try {
  const file = path.join(dir, 'package.tar.gz');
  const chunk = crypto.randomBytes(1 << 20);
  const fd = fs.openSync(file, 'w');
  for (let written = 0; written < SIZE; written += chunk.length)
    fs.writeSync(fd, chunk, 0, Math.min(chunk.length, SIZE - written));
  fs.closeSync(fd);
  const pub = path.join(dir, 'key.pub');
  const sec = path.join(dir, 'key.key');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' });

  const results = {};
  for (const form of ['prehashed', 'legacy']) {
    const sig = path.join(dir, `${form}.minisig`);
    execFileSync('minisign', ['-S', ...(form === 'legacy' ? ['-l'] : []), '-s', sec, '-m', file, '-x', sig,
      '-t', 'version:2.3.0'], { stdio: 'ignore' });
    const verifies = [];
    const updates = [];
    const theirs = [];
    for (let i = 0; i < RUNS; i++) {
      const run = spawnSync(TOOL, [file, sig, pub, '1'], { encoding: 'utf8' });
      if (run.status !== 0) throw new Error(`update_verify: ${run.stderr}`);
      const measured = JSON.parse(run.stdout);
      verifies.push(measured.verify_ms[0]);
      updates.push(measured.ms[0]);
      const start = process.hrtime.bigint();
      const ref = spawnSync('minisign', ['-V', '-q', '-p', pub, '-x', sig, '-m', file], { encoding: 'utf8' });
      theirs.push(Number(process.hrtime.bigint() - start) / 1e6);
      if (ref.status !== 0) throw new Error(`minisign -V: ${ref.stderr}`);
    }
    const mbps = (ms) => +(SIZE / 1e6 / (ms / 1000)).toFixed(1);
    results[form] = {
      workbench_verify_ms: +median(verifies).toFixed(1), workbench_verify_mb_s: mbps(median(verifies)),
      workbench_update_ms: +median(updates).toFixed(1), workbench_update_mb_s: mbps(median(updates)),
      minisign_ms: +median(theirs).toFixed(1), minisign_mb_s: mbps(median(theirs)),
    };
    console.log(`${form}: workbench ${results[form].workbench_verify_mb_s} MB/s (with the download kept, as ` +
      `the update does: ${results[form].workbench_update_mb_s} MB/s), minisign -V ${results[form].minisign_mb_s} MB/s`);
  }
  fs.mkdirSync(path.dirname(OUT), { recursive: true });
  fs.writeFileSync(OUT, JSON.stringify({ bytes: SIZE, runs: RUNS, ...results }, null, 2) + '\n');
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
