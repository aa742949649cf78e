// Page script of the workbench's WhatsApp pane. The workbench puts it at document start into
// every page of WhatsApp Web (top frame), beside its own bridge (window.quillbeam).
//
// It defines window.__qbWa for the workbench:
//   insertText(text)              types the text into the open chat's compose box
//   pasteImages(images, caption)  pastes [{base64, name}] into the chat, then the caption
// and reports the pane's state with wa_report on every change and every few seconds:
//   {unread, chats, login, source}
//   unread  the number of chats with unread messages (badges in the chat list, or the
//           document title's "(N)" when the list shows fewer or is not found)
//   chats   whether the chat list was found; login: whether the sign-in screen shows
//   source  "badges", "title" or "none": where the count came from
(function () {
  'use strict';
  if (window.__qbWa) return;

  var HEARTBEAT_MS = 3000;
  var MIN_SCAN_GAP_MS = 100;
  var WAIT_FOR_BOX_MS = 15000;
  var UNREAD_LABEL = /unread|未读|未讀/i;

  // ---- what the page shows

  function chatList() {
    return (
      document.getElementById('pane-side') ||
      document.querySelector('[aria-label="Chat list"], [aria-label="对话列表"], [aria-label="聊天列表"], [aria-label="對話清單"]')
    );
  }

  function badgeCount(list) {
    var rows = new Set();
    var labelled = list.querySelectorAll('[aria-label]');
    for (var i = 0; i < labelled.length; i++) {
      var el = labelled[i];
      if (!UNREAD_LABEL.test(el.getAttribute('aria-label'))) continue;
      rows.add(el.closest('[role="listitem"], [role="row"]') || el);
    }
    return rows.size;
  }

  function titleCount() {
    var match = /^\s*\((\d+)\)/.exec(document.title || '');
    return match ? Number(match[1]) : null;
  }

  function signInShown() {
    return !!document.querySelector('canvas[aria-label*="QR" i], canvas[aria-label*="二维码"], [data-ref] canvas');
  }

  function state() {
    var list = chatList();
    var fromTitle = titleCount();
    if (list) {
      var badges = badgeCount(list);
      // The list draws only the rows in view: the title counts the others too.
      if (fromTitle !== null && fromTitle > badges) return { unread: fromTitle, chats: true, login: false, source: 'title' };
      return { unread: badges, chats: true, login: false, source: 'badges' };
    }
    return {
      unread: fromTitle || 0,
      chats: false,
      login: signInShown(),
      source: fromTitle === null ? 'none' : 'title',
    };
  }

  // ---- reporting

  var lastSent = null;
  var lastScan = 0;
  var scanTimer = null;

  function send(payload) {
    var bridge = window.quillbeam;
    if (!bridge) return;
    bridge.invoke('wa_report', { payload: payload }).catch(function () {});
  }

  // The heartbeat (always) does not count towards the gap: a change just after it is still
  // reported at once.
  function scan(always) {
    if (!always) lastScan = Date.now();
    var payload = state();
    var text = JSON.stringify(payload);
    if (!always && text === lastSent) return;
    lastSent = text;
    send(payload);
  }

  // A change is reported at once; a page that changes all the time is looked at no more than
  // every MIN_SCAN_GAP_MS.
  function changed() {
    if (scanTimer !== null) return;
    var wait = lastScan + MIN_SCAN_GAP_MS - Date.now();
    if (wait <= 0) {
      scan(false);
      return;
    }
    scanTimer = setTimeout(function () {
      scanTimer = null;
      scan(false);
    }, wait);
  }

  function start() {
    new MutationObserver(changed).observe(document, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: ['aria-label', 'id'],
    });
    setInterval(function () {
      scan(true);
    }, HEARTBEAT_MS);
    scan(true);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();

  // ---- typing and pasting

  function composeBox() {
    return (
      document.querySelector('footer [contenteditable="true"]') ||
      document.querySelector('#main [contenteditable="true"][role="textbox"]') ||
      document.querySelector('[contenteditable="true"][data-tab="10"]')
    );
  }

  function captionBox() {
    return document.querySelector(
      '[contenteditable="true"][aria-label*="caption" i], [contenteditable="true"][aria-label*="说明"], ' +
        '[contenteditable="true"][aria-placeholder*="caption" i], [contenteditable="true"][aria-placeholder*="说明"]',
    );
  }

  // Resolves to what find() returns once it is there; a chat opened a moment ago has no
  // compose box yet.
  function waitFor(find, timeout) {
    return new Promise(function (resolve, reject) {
      var found = find();
      if (found) return resolve(found);
      var observer = new MutationObserver(function () {
        var el = find();
        if (!el) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve(el);
      });
      var timer = setTimeout(function () {
        observer.disconnect();
        reject(new Error('not found'));
      }, timeout);
      observer.observe(document, { subtree: true, childList: true, attributes: true });
    });
  }

  function caretAtEnd(box) {
    box.focus();
    var range = document.createRange();
    range.selectNodeContents(box);
    range.collapse(false);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  // As typing would: the editor of the page hears the input events it listens to and keeps its
  // own record of the text, which setting the box's content directly would leave behind.
  function editorInput(box, inputType, data) {
    if (document.execCommand(inputType, false, data)) return;
    var init = { inputType: inputType, data: data, bubbles: true, cancelable: true, composed: true };
    box.dispatchEvent(new InputEvent('beforeinput', init));
  }

  function typeInto(box, text) {
    caretAtEnd(box);
    String(text)
      .split(/\r\n|\r|\n/)
      .forEach(function (line, i) {
        if (i > 0) editorInput(box, 'insertLineBreak', null);
        if (line) editorInput(box, 'insertText', line);
      });
  }

  var TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', bmp: 'image/bmp' };

  function imageType(name, bytes) {
    var ext = /\.([a-z0-9]+)$/i.exec(name || '');
    if (ext && TYPES[ext[1].toLowerCase()]) return TYPES[ext[1].toLowerCase()];
    if (bytes[0] === 0xff && bytes[1] === 0xd8) return 'image/jpeg';
    if (bytes[0] === 0x47 && bytes[1] === 0x49) return 'image/gif';
    if (bytes[0] === 0x52 && bytes[1] === 0x49) return 'image/webp';
    return 'image/png';
  }

  function toFile(image, index) {
    var text = String(image.base64).replace(/[\r\n]/g, '').replace(/-/g, '+').replace(/_/g, '/');
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    var name = image.name || 'image-' + (index + 1);
    return new File([bytes], name, { type: imageType(name, bytes) });
  }

  function insertText(text) {
    return waitFor(composeBox, WAIT_FOR_BOX_MS).then(function (box) {
      typeInto(box, text);
    });
  }

  function pasteImages(images, caption) {
    var files = images.map(toFile);
    return waitFor(composeBox, WAIT_FOR_BOX_MS).then(function (box) {
      caretAtEnd(box);
      var data = new DataTransfer();
      files.forEach(function (file) {
        data.items.add(file);
      });
      box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      if (!caption) return;
      // The pictures open in a preview with a caption box of its own.
      return waitFor(function () {
        var el = captionBox();
        return el && el !== box ? el : null;
      }, WAIT_FOR_BOX_MS).then(function (captionEl) {
        typeInto(captionEl, caption);
      });
    });
  }

  Object.defineProperty(window, '__qbWa', {
    value: Object.freeze({ insertText: insertText, pasteImages: pasteImages }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
