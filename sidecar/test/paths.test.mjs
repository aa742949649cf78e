import assert from 'node:assert/strict';
import net from 'node:net';
import test from 'node:test';
import { TOKEN, startSidecar, tempDir } from '../testkit/processes.mjs';

// One request written byte for byte on a socket: fetch and http.request would parse the path
// (and remove its dot segments) before sending it.
function rawRequest(port, method, path, body = '') {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => (text += chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const [head, ...rest] = text.split('\r\n\r\n');
      const status = Number(head.split(' ')[1]);
      let json;
      try {
        json = JSON.parse(rest.join('\r\n\r\n'));
      } catch {
        json = undefined;
      }
      resolve({ status, body: json, text });
    });
    socket.write(
      `${method} ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${TOKEN}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
    );
  });
}

test('refuses a path with a dot segment in any spelling before routing it', async (t) => {
  const sidecar = await startSidecar(t, { dataDir: tempDir() });
  assert.equal((await sidecar.request('POST', '/config', { site: 'http://127.0.0.1:9', key: 'device-key-1' })).body.connected, true);
  const wipe = JSON.stringify({ site: 'http://127.0.0.1:9', key: null });
  // Each would reach another route once parsed: "/config" wipes the key, "/site/disconnect"
  // forgets it, "/tasks/pause-all" holds the queue, "/prospector/report" records a report.
  const refused = [
    ['POST', '/tasks/../site/disconnect', ''],
    ['POST', '/tasks/../config', wipe],
    ['POST', '/tasks/./pause-all', ''],
    ['POST', '/tasks/%2e%2e/config', wipe],
    ['POST', '/tasks/%2E%2E/config', wipe],
    ['POST', '/tasks/%2E./config', wipe],
    ['POST', '/tasks/.%2e/config', wipe],
    ['POST', '/tasks/%2e/pause-all', ''],
    ['POST', '/tasks/..\\config', wipe],
    ['POST', '/tasks\\..\\config', wipe],
    ['POST', '/tasks/..%5cconfig', wipe],
    ['POST', '/tasks/..%5Cconfig', wipe],
    ['POST', '/tasks/%2e%2e%5c..%5cconfig', wipe],
    ['POST', '/tasks/..%2fconfig', wipe],
    ['POST', '/tasks/.\t./config', wipe],
    ['POST', '/tasks/../prospector/report', JSON.stringify({ nonce: 'n', page: {} })],
    ['POST', '/tasks/..?next=/admin', ''],
    ['GET', '/tasks/..', ''],
    ['GET', '/tasks/.', ''],
  ];
  for (const [method, path, body] of refused) {
    const reply = await rawRequest(sidecar.port, method, path, body);
    assert.equal(reply.status, 400, `${method} ${JSON.stringify(path)}: ${reply.text}`);
    // The tab is refused by Node's own request parser already, without a JSON body.
    if (!path.includes('\t')) assert.equal(reply.body?.error, '本机操作的路径不对', JSON.stringify(path));
  }

  // Dots that are not a whole segment, and dots in the query, are ordinary.
  const allowed = [
    ['GET', '/tasks?state=../config', 200],
    ['GET', '/tasks/..task-1', 404],
    ['GET', '/tasks/...', 404],
    ['GET', '/tasks/%2e%2e%2e', 404],
    ['GET', '/tasks/.hidden', 404],
  ];
  for (const [method, path, status] of allowed) {
    const reply = await rawRequest(sidecar.port, method, path);
    assert.equal(reply.status, status, `${method} ${path}: ${reply.text}`);
  }

  const settings = (await sidecar.request('GET', '/settings')).body;
  assert.equal(settings.connected, true, 'the key is still there');
  assert.equal((await sidecar.request('GET', '/tasks')).body.paused, false, 'the queue is not held');
  assert.deepEqual((await sidecar.request('GET', '/prospect/reports')).body.reports, []);
});
