// A stand-in sidecar that misbehaves on purpose, run by the workbench in the real one's place
// (hostile-sidecar.test.mjs puts a "node" first on the search path that runs this script
// instead of sidecar/dist/main.mjs). QB_HOSTILE lists its steps, in order:
//   wait-go      wait until the file QB_HOSTILE_GO exists (the test's baseline is taken first)
//   garbage      random text, short lines, CR-LF, EVENT lines that are not JSON or not objects
//   bad-utf8     a line that is not UTF-8, then EVENT {"after":"bad-utf8"}
//   long-line    a line of QB_HOSTILE_LONG_MB MiB (default 64), then EVENT {"after":"long-line"}
//   bad-ready    READY lines with ports that are not ports
//   ready        listen on 127.0.0.1 and announce that port
//   ready-again  listen on a second port and announce it too
//   flood        QB_HOSTILE_FLOOD EVENT lines (default 50000) as fast as the pipe takes them
//   hang         stay, answer HTTP if listening, print nothing more
//   die          exit with code 3
// Every start, every HTTP request and the end of the steps are appended as JSON lines to
// QB_HOSTILE_RECORD.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';

const steps = (process.env.QB_HOSTILE ?? 'hang').split(',');
const recordFile = process.env.QB_HOSTILE_RECORD;
const record = (entry) => recordFile && fs.appendFileSync(recordFile, JSON.stringify({ pid: process.pid, ...entry }) + '\n');

// Writes in order, waiting whenever the pipe is full: a flood is as fast as the reader allows.
function write(chunk) {
  return new Promise((resolve) => (process.stdout.write(chunk) ? resolve() : process.stdout.once('drain', resolve)));
}

function listen() {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        record({ request: `${req.method} ${req.url}`, port: server.address().port, auth: req.headers.authorization ?? null, body });
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(req.url.startsWith('/tasks') ? { tasks: [] } : { ok: true }));
      });
    });
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

record({ start: steps, args: process.argv.slice(2), token: (process.env.QUILLBEAM_SIDECAR_TOKEN ?? '').length });
for (const step of steps) {
  switch (step) {
    case 'wait-go':
      while (!fs.existsSync(process.env.QB_HOSTILE_GO)) await new Promise((r) => setTimeout(r, 50));
      break;
    case 'garbage':
      // Valid UTF-8 throughout (control characters, NUL, any plane): the one bad line is the next step's.
      for (let i = 0; i < 200; i++) {
        const chars = Array.from(crypto.randomBytes(i % 40), (b, k) => String.fromCodePoint(k % 2 ? b : 0x4e00 + b * (k + 1)));
        await write(chars.join('').replace(/\n/g, ' ') + (i % 3 ? '\n' : '\r\n'));
      }
      await write('EVENT {not json\nEVENT [1,2\nEVENT "text"\nEVENT 42\nEVENT\nREADY\nEV\n\n\n');
      await write('EVENT {"after":"garbage"}\n');
      break;
    case 'bad-utf8':
      await write(Buffer.from([0x45, 0x56, 0x45, 0x4e, 0x54, 0x20, 0x22, 0xff, 0xfe, 0xc0, 0xaf, 0xed, 0xa0, 0x80, 0x22, 0x0a]));
      await write('EVENT {"after":"bad-utf8"}\n');
      break;
    case 'long-line': {
      const mib = Number(process.env.QB_HOSTILE_LONG_MB ?? 64);
      const block = Buffer.alloc(1 << 20, 'x');
      await write('EVENT "');
      for (let i = 0; i < mib; i++) await write(block);
      await write('"\nEVENT {"after":"long-line"}\n');
      break;
    }
    case 'bad-ready':
      await write('READY 99999\nREADY -1\nREADY 12a\nREADY \nREADY+8080\nREADY 0x50\n');
      break;
    case 'ready':
      await write(`READY ${await listen()}\n`);
      break;
    case 'ready-again': {
      const port = await listen();
      record({ second: port });
      await write(`READY ${port}\n`);
      break;
    }
    case 'flood': {
      const count = Number(process.env.QB_HOSTILE_FLOOD ?? 50000);
      const pad = 'y'.repeat(200);
      for (let i = 0; i < count; i++) await write(`EVENT {"flood":${i},"pad":"${pad}"}\n`);
      await write('EVENT {"after":"flood"}\n');
      break;
    }
    case 'hang':
      break;
    case 'die':
      record({ end: 'die' });
      process.exit(3);
  }
}
record({ end: 'steps' });
setInterval(() => {}, 1 << 30);
