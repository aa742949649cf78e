// Whole-file JSON storage in the data folder. Every write goes to a temporary file beside the
// target, is flushed to disk and then renamed over it, so a crash or power cut leaves either
// the old document or the new one, never half of one.
import fs from 'node:fs';
import path from 'node:path';

export function readJson(file, fallback) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return fallback;
    throw err;
  }
  try {
    return JSON.parse(text);
  } catch (err) {
    // A damaged file must not stop the sidecar from starting; keep it for a human to look at.
    const aside = `${file}.broken-${Date.now()}`;
    try { fs.renameSync(file, aside); } catch {}
    process.stderr.write(`could not read ${path.basename(file)} (${err.message}); moved aside to ${path.basename(aside)}\n`);
    return fallback;
  }
}

let tempCounter = 0;

export function writeJsonAtomic(file, value) {
  const dir = path.dirname(file);
  const temp = path.join(dir, `.${path.basename(file)}.${process.pid}.${++tempCounter}.tmp`);
  const fd = fs.openSync(temp, 'w', 0o600);
  try {
    try {
      fs.writeSync(fd, JSON.stringify(value, null, 2) + '\n');
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temp, file);
  } catch (err) {
    // A full disk fails the write: the half-written copy must not stay behind, one per try.
    try { fs.unlinkSync(temp); } catch {}
    throw err;
  }
  syncFolder(dir);
}

// Makes the rename itself durable where the platform allows opening a folder (not on Windows).
function syncFolder(dir) {
  let fd;
  try {
    fd = fs.openSync(dir, 'r');
    fs.fsyncSync(fd);
  } catch {
    // Not supported here; the rename is still atomic.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}
