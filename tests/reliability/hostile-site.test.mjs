// The real sidecar talking to a site that misbehaves: no answer, an answer that never ends, a
// body of hundreds of MiB, JSON of the wrong types, a redirect to this computer. Each ends in
// the short sentence the connect screen shows, and the sidecar's memory stays bounded.
//   node --test tests/reliability/hostile-site.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { startSidecar, tempDir } from '../../sidecar/testkit/processes.mjs';

const HUGE_MIB = 256;

function statusKiB(pid, field) {
  return Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

// One loopback server per behaviour; `hits` counts the requests of the target of the redirect.
async function serve(t, handler) {
  const server = http.createServer(handler);
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    for (const s of sockets) s.destroy();
    server.close();
  });
  return `http://127.0.0.1:${server.address().port}`;
}

const json = (status, text) => (req, res) => {
  req.resume();
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(text);
};

test('a hostile site gets a short sentence for every misdeed, and the sidecar keeps its memory', async (t) => {
  const target = { hits: 0 };
  const local = await serve(t, (req, res) => {
    target.hits += 1;
    json(200, '{"key":"stolen","account":{"username":"x"}}')(req, res);
  });
  const sites = {
    silent: await serve(t, () => {}),
    trickle: await serve(t, (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"account":');
      const timer = setInterval(() => res.write(' '), 100);
      res.on('close', () => clearInterval(timer));
    }),
    huge: await serve(t, (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"account":{"username":"');
      const block = Buffer.alloc(1 << 20, 'a');
      let sent = 0;
      const more = () => {
        while (sent < HUGE_MIB) {
          sent += 1;
          if (!res.write(block)) return res.once('drain', more);
        }
        res.end('"}}');
      };
      res.on('close', () => (sent = HUGE_MIB + 1));
      more();
    }),
    array: await serve(t, json(200, '[1,2,3]')),
    nullReply: await serve(t, json(200, 'null')),
    notJson: await serve(t, json(200, '<html>hello</html>')),
    keyNumber: await serve(t, json(200, '{"key":5,"account":{"username":1}}')),
    errorObject: await serve(t, json(403, '{"error":{"text":"x"}}')),
    broken: await serve(t, json(500, 'oops')),
    redirect: await serve(t, (req, res) => {
      req.resume();
      res.writeHead(307, { Location: `${local}/api/workbench/connect` });
      res.end();
    }),
  };

  const sidecar = await startSidecar(t, { dataDir: tempDir(), env: { QUILLBEAM_SIDECAR_SITE_TIMEOUT_MS: '4000' } });
  const base = statusKiB(sidecar.child.pid, 'VmRSS');
  const cases = [
    ['no answer', 'silent', 'connect-preview', 504, '网站没有及时回应，请稍后再试'],
    ['an answer that never ends', 'trickle', 'connect-preview', 504, '网站没有及时回应，请稍后再试'],
    [`a body of ${HUGE_MIB} MiB`, 'huge', 'connect-preview', 502, '网站的回复太大了'],
    ['an array', 'array', 'connect-preview', 502, '网站的回复无法读取'],
    ['null', 'nullReply', 'connect-preview', 502, '网站的回复无法读取'],
    ['not JSON', 'notJson', 'connect-preview', 502, '网站的回复无法读取'],
    ['a key that is a number', 'keyNumber', 'connect', 502, '网站没有返回钥匙'],
    ['an error that is not text', 'errorObject', 'connect', 403, '网站拒绝了这次操作'],
    ['a breakdown', 'broken', 'connect', 502, '网站出错了，请稍后再试'],
    ['a redirect to this computer', 'redirect', 'connect', 502, '连不上网站，请检查网络后再试'],
  ];
  for (const [name, site, endpoint, status, error] of cases) {
    const reply = await sidecar.request('POST', `/site/${endpoint}`, { site: sites[site], code: 'ABCD-EFGH' });
    assert.deepEqual([reply.status, reply.body?.error], [status, error], name);
  }
  assert.equal(target.hits, 0, 'the redirect was not followed');

  const peak = statusKiB(sidecar.child.pid, 'VmHWM');
  t.diagnostic(`sidecar RSS ${base} KiB at start, peak ${peak} KiB`);
  assert.ok(peak - base < 64 * 1024, `peak ${peak} KiB against ${base} KiB at start`);
  // And it still answers.
  assert.equal((await sidecar.request('GET', '/tasks')).status, 200);
});
