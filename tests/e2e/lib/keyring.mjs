// The Secret Service of the suite's session bus (lib/desktop-session.sh), read the way a user
// would check it: with secret-tool, outside the program.
//
// The program stores its key through QtKeychain, whose Secret Service items have the schema
// "org.qt.keychain" with the attributes "server" (the service name), "user" (the account)
// and "type" ("plaintext"); "service"/"account" attributes would find nothing.
import { execFile } from 'node:child_process';
import { APP_ID } from './program.mjs';

/** The service every workbench key is stored under; the account is the site origin. */
export const KEY_SERVICE = APP_ID;

function secretTool(args, input) {
  return new Promise((resolve, reject) => {
    const child = execFile('secret-tool', args, { timeout: 10_000 }, (error, stdout, stderr) => {
      // secret-tool ends with 1 and says nothing when there is no such entry.
      if (error && !(error.code === 1 && stderr.trim() === '')) reject(new Error(`secret-tool ${args[0]}: ${stderr || error.message}`));
      else resolve(error ? null : stdout);
    });
    child.stdin.end(input ?? '');
  });
}

export function assertSessionBus() {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('no session bus: run the suite with tests/e2e/run');
}

/** The secret stored for (service, account), or null when there is none. */
export function lookupSecret(account, service = KEY_SERVICE) {
  assertSessionBus();
  return secretTool(['lookup', 'server', service, 'user', account]);
}

export async function storeSecret(account, secret, service = KEY_SERVICE) {
  assertSessionBus();
  const attributes = ['xdg:schema', 'org.qt.keychain', 'server', service, 'user', account, 'type', 'plaintext'];
  await secretTool(['store', '--label', service, ...attributes], secret);
}
