// node:test wiring: one program per group of tests, stopped afterwards, and every test
// failing when a workbench page threw an exception while it ran (the program's pages must
// never throw, whatever the test did).
import { before, after, afterEach } from 'node:test';
import { startWorkbench } from './program.mjs';
import { startTestServer } from './server.mjs';

/** The shared test web for a file; `web.server` is set once `before` has run. */
export function useTestServer() {
  const web = { server: null };
  before(async () => {
    web.server = await startTestServer();
  });
  after(async () => {
    await web.server?.close();
  });
  return web;
}

/**
 * A workbench for the enclosing group. `options` (or a function returning them, called in
 * `before`, so it can use the test server's port) go to startWorkbench.
 */
export function useWorkbench(options = {}) {
  const run = { wb: null };
  before(async () => {
    run.wb = await startWorkbench(typeof options === 'function' ? options() : options);
  });
  afterEach(() => {
    run.wb?.assertNoPageErrors();
  });
  after(async () => {
    const wb = run.wb;
    if (!wb) return;
    await wb.stop();
    wb.assertNoPageErrors();
    wb.profile.remove();
  });
  return run;
}
