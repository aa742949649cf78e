// Small measuring tools shared by the whole-program benches: statistics, the memory of a
// process tree, a static file server, and the yardstick browser.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { liveProcesses } from '../../tests/e2e/lib/program.mjs';

export function median(values) {
  return percentile(values, 50);
}

/** Nearest-rank percentile of `values` (p in 0..100). */
export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const rank = Math.max(1, Math.ceil((p / 100) * sorted.length));
  return sorted[Math.min(rank, sorted.length) - 1];
}

/** `pid` and every live process below it, from the parent links in /proc. */
export function processTree(pid) {
  const children = new Map();
  for (const { pid: child, ppid } of liveProcesses()) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(child);
  }
  const tree = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    tree.push(p);
    queue.push(...(children.get(p) ?? []));
  }
  return tree;
}

/**
 * Proportional set size of a process tree in KiB: every page a process maps counts once in
 * the total, shared ones split among the processes sharing them.
 */
export function treePss(pid) {
  const tree = processTree(pid);
  const perProcess = [];
  for (const p of tree) {
    let text;
    try {
      text = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
    } catch {
      continue; // gone in between
    }
    const kib = Number(/^Pss:\s+(\d+) kB/m.exec(text)?.[1] ?? 0);
    let name = '?';
    try {
      name = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').filter(Boolean).map((a) => path.basename(a)).slice(0, 2).join(' ');
    } catch {}
    perProcess.push({ pid: p, name, kib });
  }
  return { kib: perProcess.reduce((s, e) => s + e.kib, 0), processes: perProcess };
}

/**
 * The memory a process tree would hold on a machine of its own, in KiB: Pss counts a library's
 * pages shared with any other program on the machine (other builds' engines, say) as partly
 * someone else's, so the figure moves with what else runs. Here anonymous and shared-memory
 * pages count by their Pss (shared only within the tree, after a fork), and each mapped file
 * counts once with the most of it any process of the tree has resident.
 */
export function treeMemoryAlone(pid) {
  let ownKib = 0;
  const fileKib = new Map(); // path → the largest resident part in one process
  for (const p of processTree(pid)) {
    let rollup;
    let smaps;
    try {
      rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      smaps = fs.readFileSync(`/proc/${p}/smaps`, 'utf8');
    } catch {
      continue; // gone in between
    }
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
    ownKib += field('Pss_Anon') + field('Pss_Shmem');
    const perFile = new Map();
    let file = null;
    for (const line of smaps.split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ (\d+)\s+(.*)$/.exec(line);
      if (head) {
        // A file mapping: a path, not [heap], [stack] or an anonymous shared-memory object.
        file = head[1] !== '0' && head[2].startsWith('/') && !head[2].startsWith('/dev/') && !head[2].startsWith('/memfd:') ? head[2] : null;
        continue;
      }
      if (file && line.startsWith('Rss:')) perFile.set(file, (perFile.get(file) ?? 0) + Number(/(\d+)/.exec(line)[1]));
    }
    for (const [f, kib] of perFile) fileKib.set(f, Math.max(fileKib.get(f) ?? 0, kib));
  }
  const filesKib = [...fileKib.values()].reduce((a, b) => a + b, 0);
  return { kib: ownKib + filesKib, ownKib, filesKib };
}

/** Serves `dir` on 127.0.0.1; resolves to {port, close}. */
export async function serveDir(dir) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.woff2': 'font/woff2', '.json': 'application/json' };
  const server = createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, rel);
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, close: () => new Promise((r) => (server.closeAllConnections?.(), server.close(r))) };
}

/** A yardstick browser's program: Debian's package `name`, installed the first time a bench needs it. */
export function ensurePackagedProgram(name) {
  const have = () => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
  if (!have()) {
    console.error(`${name} is missing: installing it (apt-get install ${name}) …`);
    execFileSync('apt-get', ['install', '-y', '--no-install-recommends', name], {
      stdio: ['ignore', 'inherit', 'inherit'],
      env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
    });
  }
  const binary = have();
  const version = spawnSync('dpkg-query', ['-W', '-f=${Version}', name], { encoding: 'utf8' }).stdout.trim();
  return { binary, version };
}

/** The yardstick browser. */
export function ensureChromium() {
  const { binary } = ensurePackagedProgram('chromium');
  return { binary, version: execFileSync(binary, ['--version'], { encoding: 'utf8' }).trim() };
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export const mib = (kib) => kib / 1024;
