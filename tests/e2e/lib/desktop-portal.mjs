// The stand-in desktop portal with global shortcuts (desktop-portal.py) on the suite's session
// bus, for a group of tests: what it was asked, and the presses and changes a desktop sends.
import { after, before } from 'node:test';
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { waitFor } from './wait.mjs';

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'desktop-portal.py');

export class DesktopPortal {
  constructor(child) {
    this.child = child;
    this.events = [];
    this.output = '';
    readline.createInterface({ input: child.stdout }).on('line', (line) => this.events.push(JSON.parse(line)));
    child.stderr.on('data', (data) => (this.output += data));
    this.exited = new Promise((resolve) => child.once('exit', resolve));
  }

  /** Waits for the first event (from the start) that `predicate` accepts and returns it. */
  waitForEvent(predicate, { what = 'an event of the portal', timeout = 15_000 } = {}) {
    return waitFor(() => {
      if (this.child.exitCode !== null) throw new Error(`the stand-in portal ended: ${this.output}`);
      return this.events.find(predicate) ?? null;
    }, { what, timeout });
  }

  /** Carries out a command ({do: "activate", id} …) and waits until it is done. */
  async send(command) {
    const done = this.events.filter((e) => e.event === 'done').length;
    this.child.stdin.write(`${JSON.stringify(command)}\n`);
    await waitFor(() => this.events.filter((e) => e.event === 'done').length > done, { what: `the portal's ${command.do}` });
  }

  async stop() {
    this.child.stdin.end(); // it ends with its input
    await this.exited;
  }
}

/** Starts the stand-in portal with these options (--trigger TEXT, --refuse, --tray). */
export async function startDesktopPortal(args = []) {
  const portal = new DesktopPortal(spawn(SCRIPT, args, { stdio: ['pipe', 'pipe', 'pipe'] }));
  await portal.waitForEvent((e) => e.event === 'ready', { what: 'the stand-in portal on the bus' });
  return portal;
}

/** A stand-in portal for the enclosing group; `portal.current` is set once `before` ran. */
export function useDesktopPortal(args) {
  const portal = { current: null };
  before(async () => {
    portal.current = await startDesktopPortal(args);
  });
  after(async () => {
    await portal.current?.stop();
  });
  return portal;
}
