// A test site of files to download, on files.test: an export with a Chinese name in
// Content-Disposition, a `download` link, a large body streamed in pieces, and a slow one
// that sends a little and then waits (to be cancelled). Used by downloads.test.mjs and
// bench/downloads.mjs.
import { createHash, randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { listenOnLoopback } from './server.mjs';

export const CSV = '日期,金额\n2024-01-02,100\n2024-01-03,250\n';

/** The SHA-256 of a file or buffer, hex. */
export function sha256(data) {
  return createHash('sha256').update(data).digest('hex');
}

/** `big`: the size of /big in bytes. */
export async function startDownloadServer({ big = 50 * 1024 * 1024 } = {}) {
  const slow = new Set();
  // Random bytes: a missing, repeated or reordered piece changes the file's hash.
  const body = randomBytes(big);
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    switch (path) {
      case '/':
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        res.end(`<!doctype html><meta charset="utf-8"><title>导出页</title>
<style>a{display:block;width:300px;height:32px;line-height:32px;margin:6px;background:#eef}</style>
<h1 id="here">导出页</h1>
<a id="csv" href="/export">导出报表</a>
<a id="attr" href="/raw" download="数据.txt">下载数据</a>
<a id="big" href="/big">大文件</a>
<a id="slow" href="/slow">慢文件</a>`);
        return;
      case '/export':
        res.writeHead(200, {
          'content-type': 'text/csv; charset=utf-8',
          'content-disposition': `attachment; filename="report.csv"; filename*=UTF-8''${encodeURIComponent('报表.csv')}`,
          'content-length': Buffer.byteLength(CSV),
        });
        res.end(CSV);
        return;
      case '/raw':
        res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
        res.end('原始数据\n');
        return;
      case '/big': {
        res.writeHead(200, {
          'content-type': 'application/octet-stream',
          'content-disposition': 'attachment; filename="big.bin"',
          'content-length': big,
        });
        let sent = 0;
        const more = () => {
          while (sent < big) {
            const n = Math.min(1 << 20, big - sent);
            const ok = res.write(body.subarray(sent, sent + n));
            sent += n;
            if (!ok) return res.once('drain', more);
          }
          res.end();
        };
        more();
        return;
      }
      case '/slow':
        res.writeHead(200, {
          'content-type': 'application/octet-stream',
          'content-disposition': 'attachment; filename="slow.bin"',
          'content-length': 10 * 1024 * 1024,
        });
        res.write(Buffer.alloc(64 * 1024, 1));
        slow.add(res);
        res.on('close', () => slow.delete(res));
        return;
      default:
        res.writeHead(404).end();
    }
  });
  const port = await listenOnLoopback(server);
  return {
    port,
    bigHash: sha256(body),
    url: (p = '/') => `http://files.test:${port}${p}`,
    close: () =>
      new Promise((resolve) => {
        for (const res of slow) res.destroy();
        server.closeAllConnections?.();
        server.close(resolve);
      }),
  };
}
