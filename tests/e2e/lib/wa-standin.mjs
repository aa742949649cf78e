// A stand-in for WhatsApp Web, for tests and benches (there is no network here): an HTTPS site
// on web.whatsapp.test with a chat list carrying unread badges, a "send?phone=" route that
// opens a chat, a compose box that keeps its own record of the text the way rich editors do
// (it learns of text only through input events), and a paste target that shows the pictures
// it is given with a caption box. The program is pointed at it with QUILLBEAM_WA_HOME; its
// certificate comes from a test CA that only the test profile's certificate store trusts.
//
// In the page, window.standin lets a test change what the page shows:
//   setUnread(chatId, n)  the badge of a chat (0 removes it); the title's "(N)" follows
//   breakChatList()        takes the chat list away, as a redesign of the page would
//   stopTimers()           clears every timer of the page, the page script's heartbeat too
//   compose / caption      the two editors: {text, el}
//   attached               the pictures of the open preview: [{name, type, size, width, height}]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { listenOnLoopback } from './server.mjs';

export const WA_HOST = 'web.whatsapp.test';

let certificates = null;

/** A test CA and a certificate for the stand-in signed by it (made once per process). */
export function testCertificates() {
  if (certificates) return certificates;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-wa-ca-'));
  const file = (name) => path.join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-subj', '/CN=quillbeam test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
    '-keyout', file('ca.key'), '-out', file('ca.pem'));
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', `/CN=${WA_HOST}`, '-keyout', file('site.key'), '-out', file('site.csr'));
  fs.writeFileSync(file('site.ext'),
    `subjectAltName=DNS:${WA_HOST},DNS:*.whatsapp.test\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  openssl('x509', '-req', '-in', file('site.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-CAcreateserial',
    '-days', '30', '-extfile', file('site.ext'), '-out', file('site.pem'));
  certificates = {
    dir,
    caFile: file('ca.pem'),
    cert: fs.readFileSync(file('site.pem')),
    key: fs.readFileSync(file('site.key')),
  };
  return certificates;
}

/**
 * Trusts the test CA in the certificate store of `profile`'s home folder (the NSS database the
 * engine reads), and nowhere else: the program checks the stand-in's certificate as any other.
 */
export function trustTestCa(profile) {
  const { caFile } = testCertificates();
  const db = path.join(profile.env().HOME, '.pki', 'nssdb');
  fs.mkdirSync(db, { recursive: true });
  execFileSync('certutil', ['-N', '-d', `sql:${db}`, '--empty-password'], { stdio: 'ignore' });
  execFileSync('certutil', ['-A', '-d', `sql:${db}`, '-n', 'quillbeam test CA', '-t', 'C,,', '-i', caFile], { stdio: 'ignore' });
}

/** Starts the stand-in; `outside` is an outside page its links point to. */
export async function startWaStandin({ outside = 'https://shop.example/' } = {}) {
  const { cert, key } = testCertificates();
  const requests = [];
  const server = createServer({ cert, key }, (req, res) => {
    const url = new URL(req.url, `https://${WA_HOST}`);
    requests.push(url.pathname + url.search);
    if (url.pathname === '/app.js') {
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8', 'cache-control': 'no-store' });
      res.end(APP_JS);
      return;
    }
    if (url.pathname === '/' || url.pathname === '/send') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end(page(outside));
      return;
    }
    res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
  });
  const port = await listenOnLoopback(server);
  return {
    port,
    requests,
    origin: `https://${WA_HOST}:${port}`,
    home: `https://${WA_HOST}:${port}/`,
    close: () => new Promise((resolve) => (server.closeAllConnections?.(), server.close(() => resolve()))),
  };
}

function page(outside) {
  const link = (id, text, extra = '') => `<a id="${id}" href="${outside}${id}"${extra}>${text}</a>`;
  return `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>WhatsApp</title>
<style>
  * { box-sizing: border-box; }
  body { margin: 0; font: 14px sans-serif; background: #0b8f6a; color: #111; height: 100vh; display: flex; }
  #side { width: 45%; background: #f0f2f5; display: flex; flex-direction: column; }
  #side header, #main header { height: 48px; line-height: 48px; padding: 0 12px; background: #0b8f6a; color: white; }
  #pane-side { flex: 1; overflow: auto; }
  .chat { display: flex; justify-content: space-between; padding: 10px 12px; border-bottom: 1px solid #ddd; }
  .badge { background: #25d366; color: white; border-radius: 10px; padding: 0 7px; }
  .links a { display: block; padding: 6px 12px; }
  #main { flex: 1; display: flex; flex-direction: column; background: #efeae2; }
  #messages { flex: 1; }
  footer { display: flex; gap: 6px; padding: 8px; background: #f0f2f5; }
  [contenteditable] { flex: 1; min-height: 36px; background: white; padding: 8px; border-radius: 8px; white-space: pre-wrap; }
  #media-preview { position: fixed; inset: 20px; background: #fff; border: 2px solid #0b8f6a; padding: 12px; }
  #media-preview img { width: 80px; height: 80px; object-fit: cover; margin: 4px; }
</style></head>
<body>
<div id="side">
  <header>对话</header>
  <div id="pane-side" aria-label="对话列表" role="grid"></div>
  <div class="links">${link('outside', '商品页面')}${link('outside-blank', '新窗口打开', ' target="_blank" rel="noopener"')}</div>
</div>
<div id="main">
  <header id="chat-title">选择一个对话</header>
  <div id="messages"></div>
  <footer><div id="compose" contenteditable="true" role="textbox" aria-label="输入消息" data-tab="10"></div><button id="send" disabled>发送</button></footer>
</div>
<div id="media-preview" role="dialog" hidden>
  <div id="thumbs"></div>
  <div id="caption" contenteditable="true" role="textbox" aria-label="添加说明"></div>
</div>
<script src="/app.js"></script>
</body></html>`;
}

const APP_JS = String.raw`
'use strict';
const chats = [
  { id: 'c1', name: '李经理', unread: 0 },
  { id: 'c2', name: 'Ana Souza', unread: 0 },
  { id: 'c3', name: '+55 11 91234-5678', unread: 0 },
  { id: 'c4', name: 'Tokyo Trading', unread: 0 },
];

// An editor that owns its text, as the rich editors of chat pages do: it changes only on the
// input events a user's typing (or a paste) fires, and draws itself from its own record.
class Editor {
  constructor(el, onChange) {
    this.el = el;
    this.text = '';
    this.onChange = onChange;
    el.addEventListener('beforeinput', (e) => {
      if (e.inputType === 'insertText' && e.data) this.text += e.data;
      else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') this.text += '\n';
      else if (e.inputType === 'deleteContentBackward') this.text = this.text.slice(0, -1);
      else return;
      e.preventDefault();
      this.draw();
    });
    // Input the editor did not take over (the browser's own editing): read back what it did.
    el.addEventListener('input', () => {
      this.text = el.innerText.replace(/\n$/, '');
      this.onChange();
    });
  }
  draw() {
    this.el.replaceChildren();
    this.text.split('\n').forEach((line, i) => {
      if (i > 0) this.el.append(document.createElement('br'));
      this.el.append(document.createTextNode(line));
    });
    const range = document.createRange();
    range.selectNodeContents(this.el);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    this.onChange();
  }
}

const sendButton = document.getElementById('send');
const compose = new Editor(document.getElementById('compose'), () => {
  sendButton.disabled = compose.text.trim() === '';
});
const caption = new Editor(document.getElementById('caption'), () => {});
const attached = [];

function drawChats() {
  const list = document.getElementById('pane-side');
  if (!list) return;
  list.replaceChildren(...chats.map((chat) => {
    const row = document.createElement('div');
    row.className = 'chat';
    row.setAttribute('role', 'listitem');
    row.dataset.chat = chat.id;
    const name = document.createElement('span');
    name.textContent = chat.name;
    row.append(name);
    if (chat.unread > 0) {
      const badge = document.createElement('span');
      badge.className = 'badge';
      badge.setAttribute('aria-label', chat.unread + ' 条未读消息');
      badge.textContent = String(chat.unread);
      row.append(badge);
    }
    return row;
  }));
  const n = chats.filter((c) => c.unread > 0).length;
  document.title = n > 0 ? '(' + n + ') WhatsApp' : 'WhatsApp';
}

document.getElementById('compose').addEventListener('paste', (e) => {
  const files = [...(e.clipboardData ? e.clipboardData.files : [])].filter((f) => f.type.startsWith('image/'));
  if (files.length === 0) return;
  e.preventDefault();
  const thumbs = document.getElementById('thumbs');
  thumbs.replaceChildren();
  attached.length = 0;
  for (const file of files) {
    const img = document.createElement('img');
    img.dataset.name = file.name;
    const entry = { name: file.name, type: file.type, size: file.size, width: 0, height: 0 };
    img.onload = () => { entry.width = img.naturalWidth; entry.height = img.naturalHeight; };
    img.src = URL.createObjectURL(file);
    attached.push(entry);
    thumbs.append(img);
  }
  document.getElementById('media-preview').hidden = false;
});

const phone = new URLSearchParams(location.search).get('phone');
if (location.pathname === '/send' && phone) document.getElementById('chat-title').textContent = '+' + phone;

window.standin = {
  chats, compose, caption, attached,
  changedAt: 0,
  setUnread(id, n) {
    chats.find((c) => c.id === id).unread = n;
    this.changedAt = Date.now();
    drawChats();
  },
  breakChatList() {
    document.getElementById('pane-side').remove();
    document.title = 'WhatsApp';
  },
  stopTimers() {
    const last = setTimeout(() => {}, 0);
    for (let id = 0; id <= last; id++) { clearTimeout(id); clearInterval(id); }
  },
};
drawChats();
`;
