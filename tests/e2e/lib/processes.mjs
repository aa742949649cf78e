// The program's processes seen from outside: a second launch of the program by a user (or a
// browser handing over a link), and the sidecar child with its port and token.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { BINARY, liveProcesses } from './program.mjs';
import { waitFor } from './wait.mjs';

const execFileP = promisify(execFile);

/**
 * Runs the program again on `profile`'s folders, as a second launch from the desktop would:
 * the same user and environment, but no DevTools port of its own. Resolves once it has
 * ended: {code, signal, ms, output}; rejects when it is still running after `timeout`.
 */
export function launchAgain(profile, args, { timeout = 10_000, env: more = {} } = {}) {
  const env = { ...process.env, ...profile.env(), PATH: `${profile.binDir}:${process.env.PATH}`, QTWEBENGINE_DISABLE_SANDBOX: '1', ...more };
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  const started = Date.now();
  const child = spawn(BINARY, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  child.stdout.on('data', (c) => (output += c));
  child.stderr.on('data', (c) => (output += c));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
      reject(new Error(`the second launch was still running after ${timeout} ms:\n${output}`));
    }, timeout);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, ms: Date.now() - started, output });
    });
  });
}

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`);
  } catch {
    return null;
  }
}

function cmdlineOf(pid) {
  return readProc(pid, 'cmdline')?.toString().split('\0').filter(Boolean) ?? [];
}

/** Live processes whose parent is `ppid`: {pid, command line as a list}. */
export function childrenOf(ppid) {
  return liveProcesses()
    .filter((p) => p.ppid === ppid)
    .map((p) => ({ pid: p.pid, cmdline: cmdlineOf(p.pid) }));
}

export function isSidecar(cmdline) {
  return cmdline.some((a) => a.endsWith('/sidecar/dist/main.mjs') || a.endsWith('/sidecar/main.mjs')) && cmdline.includes('--data');
}

/** Every live sidecar process on the machine that serves `dataFolder`. */
export function sidecarsServing(dataFolder) {
  return liveProcesses()
    .map((p) => p.pid)
    .filter((pid) => {
      const cmdline = cmdlineOf(pid);
      return isSidecar(cmdline) && cmdline[cmdline.indexOf('--data') + 1] === dataFolder;
    });
}

/**
 * The TCP ports process `pid` listens on by itself (from `ss -ltnp`): sockets it shares with
 * other processes (inherited from its parent) are left out.
 */
export async function listeningPorts(pid) {
  const { stdout } = await execFileP('ss', ['-ltnpH']);
  const ports = [];
  for (const line of stdout.split('\n')) {
    const owners = [...line.matchAll(/pid=(\d+),/g)].map((m) => Number(m[1]));
    if (!owners.includes(pid) || owners.some((o) => o !== pid)) continue;
    const local = line.trim().split(/\s+/)[3];
    ports.push(Number(local.slice(local.lastIndexOf(':') + 1)));
  }
  return ports;
}

/** Whether any process listens on this TCP port of the machine. */
export async function portListening(port) {
  const { stdout } = await execFileP('ss', ['-ltnH', `sport = :${port}`]);
  return stdout.trim() !== '';
}

/**
 * The program's sidecar child once it listens: {pid, port, token, data}. The token is read
 * from its environment (root may read any process's).
 */
export function findSidecar(programPid, { timeout = 15_000 } = {}) {
  return waitFor(
    async () => {
      const child = childrenOf(programPid).find((c) => isSidecar(c.cmdline));
      if (!child) return null;
      const environ = readProc(child.pid, 'environ')?.toString().split('\0') ?? [];
      const token = environ.find((e) => e.startsWith('QUILLBEAM_SIDECAR_TOKEN='))?.slice('QUILLBEAM_SIDECAR_TOKEN='.length);
      const [port] = await listeningPorts(child.pid);
      if (!token || !port) return null;
      return { pid: child.pid, port, token, data: child.cmdline[child.cmdline.indexOf('--data') + 1] };
    },
    { timeout, what: `the sidecar of program ${programPid} listening` },
  );
}

/**
 * The engine's renderer processes of the workbench started as process group `pgid`: on Linux
 * they are forked by the engine's zygote (and keep its command line).
 */
export function renderersOf(pgid) {
  const group = liveProcesses().filter((p) => p.pgrp === pgid);
  const engine = new Set(group.filter((p) => p.comm === 'QtWebEngineProc').map((p) => p.pid));
  return group.filter((p) => engine.has(p.pid) && engine.has(p.ppid)).map((p) => p.pid);
}

/** CPU time a process has used so far, in clock ticks (user + system). */
function cpuTicks(pid) {
  const stat = readProc(pid, 'stat')?.toString();
  if (!stat) return null;
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

/**
 * The renderer process running `page`: the page is kept busy for a moment and the renderer
 * whose CPU time grows by most of that moment, well ahead of any other, is the one.
 */
export async function rendererOf(wb, page, { busyMs = 1500 } = {}) {
  const start = new Map(renderersOf(wb.pgid).map((pid) => [pid, cpuTicks(pid)]));
  await page.evaluate(`setTimeout(() => { const end = Date.now() + ${busyMs}; while (Date.now() < end); }, 0), 0`);
  let grown = [];
  try {
    return await waitFor(
      () => {
        grown = [...start]
          .map(([pid, ticks]) => ({ pid, grown: (cpuTicks(pid) ?? ticks) - ticks }))
          .sort((a, b) => b.grown - a.grown);
        // 100 ticks a second: most of the busy moment, and twice anything else's.
        const [first, second] = grown;
        return first && first.grown >= (busyMs / 10) * 0.6 && first.grown > 2 * (second?.grown ?? 0) ? first.pid : null;
      },
      { timeout: busyMs * 4, what: `the renderer of ${page.target.url}` },
    );
  } catch (e) {
    throw new Error(`${e.message}; CPU ticks grown: ${JSON.stringify(grown)}`);
  }
}
