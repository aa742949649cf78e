// Desktop notifications sent on the suite's session bus, as lib/desktop-session.sh records
// them (dbus-monitor's print of every Notify call).
import fs from 'node:fs';

/** Every Notify call so far, oldest first: {app, title, body}. */
export function sentNotifications() {
  const log = process.env.QB_E2E_NOTIFY_LOG;
  if (!log) throw new Error('QB_E2E_NOTIFY_LOG is not set: run the suite with tests/e2e/run');
  const text = fs.readFileSync(log, 'utf8');
  const found = [];
  for (const call of text.split(/^method call /m).slice(1)) {
    if (!/member=Notify$/m.test(call.split('\n')[0])) continue;
    // Arguments: app name, replaces id, icon, summary, body, actions, hints, timeout.
    const strings = [...call.matchAll(/^ {3}string "(.*)"$/gm)].map((m) => m[1]);
    found.push({ app: strings[0], title: strings[2], body: strings[3] });
  }
  return found;
}
