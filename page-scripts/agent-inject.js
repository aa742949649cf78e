// Page script of the workbench's assistant. The workbench evaluates it in a tab's page before
// each operation, followed by a call of window.__qbAgentRun({nonce, op, args}); the script
// answers once through window.quillbeam.invoke('agent_report', {nonce, payload}) with
// {ok: true, data} or {ok: false, error}. __qbAgentRun also returns the answer (a promise),
// which is what the script's own tests read.
//
// Operations:
//   read {maxText, maxLinks}   an outline of the page: headings, text, links, form fields with
//                              their labels and values, buttons; every actionable element gets
//                              an id of this script's own ("e12") that stays with the element
//   info {}                    {url, title}
//   click_check {id}           scrolls the element into view and says whether it can be clicked
//                              (not gone, disabled, hidden or covered); {href} for links
//   click_do {id, then}        the same checks, then a click as a user's: pointer and mouse
//                              events, focus, click; answered before the click (a link would
//                              end the page first), and after it, when `then` is given, a
//                              second report quoting `then`: {navigating} (whether the click
//                              began a navigation of the page: a link followed, a form sent)
//   point {id, label}          a marker with the label on the element
//   scroll {dy}, scroll_to {id}
//   session {on, paused, status, interruptNonce}
//                              a banner with the status; while on, the user's own pointer, key
//                              or wheel action on the page reports {event: 'user_interrupt'}
//                              quoting interruptNonce (events the script makes are not trusted
//                              by the browser and never count)
//
// It runs in the page's own world: the workbench's channel (window.quillbeam) exists only there.
(function () {
  'use strict';
  if (typeof window.__qbAgentRun === 'function') return;

  var bridge = window.quillbeam;
  var invoke = bridge && typeof bridge.invoke === 'function' ? bridge.invoke : null;

  var MARK_MS = 8000;
  var SKIP = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1, HEAD: 1, META: 1, LINK: 1, SVG: 0 };
  var OWN_ATTR = 'data-qb-agent';

  // ---- ids of elements

  var idOf = new WeakMap();
  var byId = new Map();
  var nextId = 1;

  function elementId(el) {
    var id = idOf.get(el);
    if (!id) {
      id = 'e' + nextId++;
      idOf.set(el, id);
      byId.set(id, new WeakRef(el));
    }
    return id;
  }

  function elementById(id) {
    var ref = byId.get(String(id || ''));
    var el = ref && ref.deref();
    return el && el.isConnected ? el : null;
  }

  // ---- what is shown

  function clean(text) {
    return String(text || '').replace(/\s+/g, ' ').trim();
  }

  function cut(text, n) {
    return text.length > n ? text.slice(0, n - 1) + '…' : text;
  }

  function viewOf(el) {
    return el.ownerDocument.defaultView || window;
  }

  // Hidden: no boxes (display: none, detached, collapsed), invisible, or laid out entirely
  // before the start of the page (the usual "off-screen" trick); below the fold counts as shown.
  // Every question about layout makes the engine check its layout first (about a microsecond
  // each), so a read asks as few as it can: one rectangle (the list of boxes only when that
  // rectangle is empty: a box of no size at the origin or none at all), the scroll position
  // once per document (`scroll`, the read's cache; a read does not scroll), and each property
  // of the style once.
  function shown(el, style) {
    return shownDisplay(el, style, null) !== null;
  }

  // The element's display when it is shown, null when it is not.
  function shownDisplay(el, style, scroll) {
    var display = style.display;
    if (display === 'none') return null; // no boxes
    var r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0 && r.left === 0 && r.top === 0 && el.getClientRects().length === 0)
      return display === 'contents' ? display : null;
    var visibility = style.visibility;
    if (visibility === 'hidden' || visibility === 'collapse') return null;
    if (style.opacity === '0') return null;
    if (r.width === 0 && r.height === 0 && style.overflow !== 'visible') return null;
    var at = scroll ? scroll(el) : scrollOf(viewOf(el));
    if (r.right + at.x <= 0 || r.bottom + at.y <= 0) return null;
    var position = style.position;
    if (position === 'absolute' || position === 'fixed') {
      if (style.clip === 'rect(0px, 0px, 0px, 0px)' || (r.width <= 1 && r.height <= 1)) return null;
    }
    return display;
  }

  function scrollOf(view) {
    return { x: view.scrollX, y: view.scrollY };
  }

  // The scroll position of each document met in one read, asked once.
  function scrollCache() {
    var views = [];
    var positions = [];
    return function (el) {
      var view = viewOf(el);
      var i = views.indexOf(view);
      if (i < 0) {
        views.push(view);
        positions.push(scrollOf(view));
        i = views.length - 1;
      }
      return positions[i];
    };
  }

  function textOf(el) {
    // textContent, not innerText: innerText lays the element out again for every call (a read of
    // a page of 8,000 elements took about a quarter longer with it).
    return clean(el.textContent || '');
  }

  function labelledBy(el) {
    var names = el.getAttribute('aria-labelledby');
    if (!names) return '';
    var ids = names.split(/\s+/).filter(Boolean);
    var doc = el.ownerDocument;
    return clean(ids.map(function (id) {
      var l = doc.getElementById(id);
      return l ? l.textContent : '';
    }).join(' '));
  }

  // The labels of each field as el.labels lists them (the labels of its document or shadow root
  // whose control it is, in the page's order), from one look through each root for all of them:
  // the engine's el.labels looks through the whole root for every field it is asked about (a
  // thousand labelled fields on a page of ten thousand elements took a tenth of a second).
  function labelIndex() {
    var roots = new Map();
    return function (el) {
      if (!el.labels) return null;
      var root = el.getRootNode();
      var byControl = roots.get(root);
      if (!byControl) {
        byControl = new Map();
        var all = root.querySelectorAll('label');
        for (var i = 0; i < all.length; i++) {
          var control = all[i].control;
          if (!control) continue;
          var list = byControl.get(control);
          if (list) list.push(all[i]);
          else byControl.set(control, [all[i]]);
        }
        roots.set(root, byControl);
      }
      return byControl.get(el) || null;
    };
  }

  function fieldLabel(el, labelsOf) {
    var text = clean(el.getAttribute('aria-label')) || labelledBy(el);
    if (text) return text;
    var labels = labelsOf(el);
    if (labels) {
      text = clean(labels.map(function (l) { return l.innerText || l.textContent; }).join(' '));
      if (text) return text;
    }
    return clean(el.getAttribute('placeholder')) || clean(el.getAttribute('title')) || clean(el.getAttribute('name'));
  }

  function buttonLabel(el) {
    if (el.tagName === 'INPUT') return clean(el.value) || clean(el.getAttribute('aria-label')) || el.type;
    return clean(el.getAttribute('aria-label')) || labelledBy(el) || textOf(el) || clean(el.getAttribute('title')) ||
      (el.querySelector('img[alt]') ? clean(el.querySelector('img[alt]').alt) : '');
  }

  function isDisabled(el) {
    try {
      if (el.matches(':disabled')) return true;
    } catch (e) { /* not a form element */ }
    return el.getAttribute('aria-disabled') === 'true';
  }

  var BUTTON_INPUTS = { button: 1, submit: 1, reset: 1, image: 1 };
  var CHOICE_INPUTS = { checkbox: 1, radio: 1 };

  // What kind of actionable element this is, or '' for none.
  function actionKind(el, tag) {
    var role = (el.getAttribute('role') || '').toLowerCase();
    if (tag === 'A' && el.hasAttribute('href')) return 'link';
    if (tag === 'BUTTON' || tag === 'SUMMARY' || role === 'button' || role === 'menuitem' || role === 'tab') return 'button';
    if (tag === 'INPUT') {
      var type = (el.type || 'text').toLowerCase();
      if (type === 'hidden') return '';
      if (BUTTON_INPUTS[type]) return 'button';
      if (CHOICE_INPUTS[type]) return type;
      return 'field';
    }
    if (tag === 'TEXTAREA' || tag === 'SELECT') return 'field';
    if (role === 'link') return 'link';
    if (role === 'checkbox' || role === 'radio' || role === 'switch') return 'checkbox';
    if (role === 'textbox' || role === 'combobox' || el.hasAttribute('contenteditable') && el.isContentEditable) return 'field';
    return '';
  }

  function fieldValue(el) {
    if (el.tagName === 'SELECT') {
      var chosen = Array.prototype.filter.call(el.options, function (o) { return o.selected; });
      return clean(chosen.map(function (o) { return o.text; }).join(', '));
    }
    // A password never leaves the page.
    if (el.tagName === 'INPUT' && el.type === 'password') return el.value ? '••••' : '';
    if (el.isContentEditable && el.tagName !== 'INPUT' && el.tagName !== 'TEXTAREA') return textOf(el);
    return String(el.value == null ? '' : el.value);
  }

  // ---- reading

  function read(args) {
    var maxText = Math.max(200, Number(args.maxText) || 6000);
    var maxLinks = Math.max(0, Number(args.maxLinks) >= 0 ? Number(args.maxLinks) : 120);
    var lines = [];
    var elements = [];
    var used = 0;
    var links = 0;
    var truncated = false;
    var line = '';
    var frames = 0;
    var scroll = scrollCache();
    var labelsOf = labelIndex();

    function flush() {
      var text = clean(line);
      line = '';
      if (!text) return;
      push(text);
    }
    function push(text) {
      if (truncated) return;
      if (used + text.length + 1 > maxText) {
        var room = maxText - used - 1;
        if (room > 20) lines.push(text.slice(0, room - 1) + '…');
        truncated = true;
        return;
      }
      lines.push(text);
      used += text.length + 1;
    }

    function describe(el, kind, frame) {
      var item = { id: elementId(el), kind: kind };
      var tag = el.tagName.toLowerCase();
      if (kind === 'link') {
        item.text = cut(buttonLabel(el), 120);
        if (el.href) item.href = String(el.href);
      } else if (kind === 'button') {
        item.text = cut(buttonLabel(el), 120);
      } else if (kind === 'field') {
        item.label = cut(fieldLabel(el, labelsOf), 120);
        item.tag = tag;
        if (tag === 'input') item.type = (el.type || 'text').toLowerCase();
        item.value = cut(fieldValue(el), 300);
        if (tag === 'select') item.options = Array.prototype.slice.call(el.options, 0, 30).map(function (o) { return clean(o.text); });
      } else {
        item.label = cut(fieldLabel(el, labelsOf) || textOf(el), 120);
        item.checked = el.checked === true || el.getAttribute('aria-checked') === 'true';
      }
      if (isDisabled(el)) item.disabled = true;
      if (frame) item.frame = frame;
      return item;
    }

    function lineFor(item) {
      switch (item.kind) {
        case 'link': return '[' + item.id + '] 链接 ' + (item.text || '') + (item.href ? ' → ' + item.href : '');
        case 'button': return '[' + item.id + '] 按钮 ' + (item.text || '') + (item.disabled ? '（不可用）' : '');
        case 'field': return '[' + item.id + '] 输入 ' + (item.label || item.tag) + '：' + (item.value || '（空）') +
          (item.disabled ? '（不可用）' : '');
        default: return '[' + item.id + '] ' + (item.kind === 'radio' ? '单选' : '勾选') + ' ' + item.label + '：' +
          (item.checked ? '已选' : '未选');
      }
    }

    function walkChildren(parent, frame) {
      for (var child = parent.firstChild; child && !truncated; child = child.nextSibling) walk(child, frame);
    }

    function walk(node, frame) {
      if (truncated) return;
      if (node.nodeType === 3) {
        line += ' ' + node.nodeValue;
        return;
      }
      if (node.nodeType !== 1) {
        if (node.nodeType === 11) walkChildren(node, frame);
        return;
      }
      var el = node;
      var tag = el.tagName;
      if (SKIP[tag] === 1 || el.hasAttribute(OWN_ATTR)) return;
      if (tag === 'SLOT') {
        var assigned = el.assignedNodes({ flatten: true });
        if (assigned.length) { assigned.forEach(function (n) { walk(n, frame); }); return; }
        walkChildren(el, frame);
        return;
      }
      var display = shownDisplay(el, viewOf(el).getComputedStyle(el), scroll);
      if (display === null) return;
      var block = display !== 'inline' && display !== 'contents';

      var kind = actionKind(el, tag);
      if (kind === 'link' && links >= maxLinks) kind = '';
      if (kind) {
        if (kind === 'link') links++;
        flush();
        var item = describe(el, kind, frame);
        elements.push(item);
        push(lineFor(item));
        return;
      }
      var level = tag.length === 2 && tag.charCodeAt(0) === 72 ? tag.charCodeAt(1) - 48 : 0; // H1 … H6
      if (level >= 1 && level <= 6) {
        flush();
        var title = textOf(el);
        if (title) push('#'.repeat(level) + ' ' + title);
        return;
      }
      if (tag === 'IFRAME' || tag === 'FRAME') {
        flush();
        frames++;
        var doc = null;
        try { doc = el.contentDocument; } catch (e) { doc = null; }
        if (doc && doc.body) {
          push('〔框架 ' + frames + '〕');
          walk(doc.body, (frame ? frame + '/' : '') + frames);
          flush();
          push('〔框架 ' + frames + ' 结束〕');
        } else {
          push('〔框架 ' + frames + '：' + (el.src || '') + '（读不到内容）〕');
        }
        return;
      }
      if (tag === 'IMG') {
        var alt = clean(el.alt);
        if (alt) line += ' [图：' + alt + ']';
        return;
      }
      if (block) flush();
      if (el.shadowRoot) walkChildren(el.shadowRoot, frame);
      else walkChildren(el, frame);
      if (block || tag === 'BR') flush();
    }

    if (document.body) walk(document.body, '');
    flush();
    return {
      url: location.href,
      title: document.title,
      text: lines.join('\n'),
      elements: elements,
      truncated: truncated,
      scroll: { y: Math.round(window.scrollY), height: Math.round(document.documentElement.scrollHeight), view: window.innerHeight },
    };
  }

  // ---- acting

  function info() {
    return { url: location.href, title: document.title };
  }

  function target(id) {
    var el = elementById(id);
    if (!el) throw new Error('找不到这个元素（页面可能已经变了），请重新读页面');
    return el;
  }

  // The element's rectangle in the top page's coordinates (through same-origin frames).
  function topRect(el) {
    var r = el.getBoundingClientRect();
    var x = r.left;
    var y = r.top;
    var view = viewOf(el);
    while (view !== window && view.frameElement) {
      var f = view.frameElement.getBoundingClientRect();
      x += f.left + view.frameElement.clientLeft;
      y += f.top + view.frameElement.clientTop;
      view = view.parent;
    }
    return { left: x, top: y, width: r.width, height: r.height };
  }

  function bringIntoView(el) {
    el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
    var view = viewOf(el);
    if (view !== window && view.frameElement) bringIntoView(view.frameElement);
  }

  // Scrolled into view, enabled, shown and the topmost thing at its middle: a click there
  // would reach it.
  function clickable(el) {
    if (isDisabled(el)) throw new Error('这个元素现在不能点（已禁用）');
    bringIntoView(el);
    var view = viewOf(el);
    if (!shown(el, view.getComputedStyle(el))) throw new Error('这个元素现在看不见，不能点');
    var r = el.getBoundingClientRect();
    var x = r.left + r.width / 2;
    var y = r.top + r.height / 2;
    var hit = el.ownerDocument.elementFromPoint(x, y);
    while (hit && hit.shadowRoot) {
      var inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    var reaches = hit && (hit === el || el.contains(hit) || (hit.control && hit.control === el) ||
      (el.getRootNode() !== el.ownerDocument && el.getRootNode().host && el.getRootNode().host.contains(hit)));
    if (!reaches) {
      var what = hit ? clean(hit.innerText || hit.textContent || hit.tagName.toLowerCase()) : '';
      throw new Error('这个元素被别的东西挡住了，不能点' + (what ? '（挡住它的是“' + cut(what, 30) + '”）' : ''));
    }
    return { x: x, y: y };
  }

  function clickCheck(args) {
    var el = target(args.id);
    clickable(el);
    var data = { tag: el.tagName.toLowerCase(), text: cut(buttonLabel(el), 120) };
    var link = el.closest('a[href]');
    if (link && link.href) data.href = String(link.href);
    return data;
  }

  function clickDo(el, at) {
    var view = viewOf(el);
    var base = { bubbles: true, cancelable: true, composed: true, view: view, clientX: at.x, clientY: at.y, button: 0 };
    var pointer = Object.assign({ pointerId: 1, pointerType: 'mouse', isPrimary: true }, base);
    el.dispatchEvent(new view.PointerEvent('pointerover', pointer));
    el.dispatchEvent(new view.MouseEvent('mouseover', base));
    el.dispatchEvent(new view.PointerEvent('pointerdown', Object.assign({ buttons: 1 }, pointer)));
    el.dispatchEvent(new view.MouseEvent('mousedown', Object.assign({ buttons: 1 }, base)));
    if (typeof el.focus === 'function') el.focus({ preventScroll: true });
    el.dispatchEvent(new view.PointerEvent('pointerup', pointer));
    el.dispatchEvent(new view.MouseEvent('mouseup', base));
    // click() runs the element's own action too: a link follows, a checkbox toggles, a form submits.
    el.click();
  }

  // Clicks and says whether the click began a navigation of the tab's page: the page is told
  // it may be left (beforeunload, which the engine fires when a navigation of it begins), or a
  // form was sent to the page's frame and nothing stopped it (that navigation begins a moment
  // later). Frames navigating themselves do not count: the tab's page stays.
  function clickNavigates(el, at) {
    var leaving = false;
    var sent = null;
    var own = viewOf(el);
    function onLeave() { leaving = true; }
    function onSubmit(e) { sent = e; }
    window.addEventListener('beforeunload', onLeave);
    own.addEventListener('submit', onSubmit);
    try {
      clickDo(el, at);
    } finally {
      window.removeEventListener('beforeunload', onLeave);
      own.removeEventListener('submit', onSubmit);
    }
    if (leaving) return true;
    if (!sent || sent.defaultPrevented || !sent.target || !sent.target.getAttribute) return false;
    var submitter = sent.submitter;
    var aim = ((submitter && submitter.getAttribute('formtarget')) || sent.target.getAttribute('target') || '').toLowerCase();
    if (aim === '_top') return true;
    if (aim === '_parent') return own.parent === window;
    return (aim === '' || aim === '_self') && own === window;
  }

  // ---- pointing

  var markTimer = 0;

  function removeMark() {
    var old = document.querySelectorAll('[' + OWN_ATTR + '="mark"]');
    for (var i = 0; i < old.length; i++) old[i].remove();
    clearTimeout(markTimer);
  }

  function point(args) {
    var el = target(args.id);
    bringIntoView(el);
    removeMark();
    var r = topRect(el);
    var host = document.createElement('div');
    host.setAttribute(OWN_ATTR, 'mark');
    host.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;z-index:2147483647;pointer-events:none;';
    var root = host.attachShadow({ mode: 'closed' });
    var box = document.createElement('div');
    box.style.cssText = 'position:fixed;box-sizing:border-box;border:3px solid #e8590c;border-radius:6px;' +
      'box-shadow:0 0 0 4px rgba(232,89,12,.25);pointer-events:none;' +
      'left:' + (r.left - 4) + 'px;top:' + (r.top - 4) + 'px;width:' + (r.width + 8) + 'px;height:' + (r.height + 8) + 'px;';
    root.appendChild(box);
    var label = clean(args.label);
    if (label) {
      var tag = document.createElement('div');
      tag.textContent = label;
      var above = r.top > 34;
      tag.style.cssText = 'position:fixed;max-width:320px;padding:3px 8px;border-radius:4px;background:#e8590c;' +
        'color:#fff;font:13px/1.5 system-ui,sans-serif;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;' +
        'pointer-events:none;left:' + Math.max(0, r.left - 4) + 'px;top:' +
        (above ? r.top - 32 : r.top + r.height + 8) + 'px;';
      root.appendChild(tag);
    }
    (document.body || document.documentElement).appendChild(host);
    markTimer = setTimeout(removeMark, MARK_MS);
    return info();
  }

  function scrollBy(args) {
    var dy = Number(args.dy);
    if (!isFinite(dy)) throw new Error('滚动距离不对');
    var before = window.scrollY;
    window.scrollBy({ top: dy, behavior: 'instant' });
    // A page that scrolls inside a box of its own rather than the document.
    if (window.scrollY === before && dy !== 0) {
      var box = largestScroller();
      if (box) box.scrollBy({ top: dy, behavior: 'instant' });
    }
    return info();
  }

  function largestScroller() {
    var best = null;
    var bestArea = 0;
    var all = document.body ? document.body.querySelectorAll('*') : [];
    for (var i = 0; i < all.length && i < 5000; i++) {
      var el = all[i];
      if (el.scrollHeight <= el.clientHeight + 1) continue;
      var oy = getComputedStyle(el).overflowY;
      if (oy !== 'auto' && oy !== 'scroll') continue;
      var area = el.clientWidth * el.clientHeight;
      if (area > bestArea) { best = el; bestArea = area; }
    }
    return best;
  }

  function scrollTo(args) {
    bringIntoView(target(args.id));
    return info();
  }

  // ---- the session banner and the user's interrupt

  var session = { on: false, paused: false, status: '', nonce: '' };
  var banner = null;
  var bannerText = null;

  function showBanner() {
    if (!session.on) {
      if (banner) banner.remove();
      banner = null;
      return;
    }
    if (!banner || !banner.isConnected) {
      banner = document.createElement('div');
      banner.setAttribute(OWN_ATTR, 'banner');
      banner.style.cssText = 'position:fixed;left:50%;bottom:14px;transform:translateX(-50%);z-index:2147483647;' +
        'pointer-events:none;';
      var root = banner.attachShadow({ mode: 'closed' });
      bannerText = document.createElement('div');
      root.appendChild(bannerText);
      (document.body || document.documentElement).appendChild(banner);
    }
    var paused = session.paused;
    bannerText.style.cssText = 'padding:7px 14px;border-radius:18px;font:13px/1.5 system-ui,sans-serif;' +
      'box-shadow:0 2px 10px rgba(0,0,0,.25);max-width:70vw;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;' +
      (paused ? 'background:#fff4e6;color:#7a3e00;border:1px solid #e8590c;' : 'background:#1c7ed6;color:#fff;');
    bannerText.textContent = paused
      ? '澄澄助手已暂停：你在操作页面' + (session.status ? '（' + session.status + '）' : '')
      : '澄澄助手正在操作这个页面' + (session.status ? '：' + session.status : '');
    banner.setAttribute('data-state', paused ? 'paused' : 'on');
  }

  function userActed(event) {
    // Only the user's own input: events made by scripts (this one's clicks included) are not trusted.
    if (!event.isTrusted || !session.on || session.paused) return;
    session.paused = true;
    showBanner();
    report(session.nonce, { event: 'user_interrupt' });
  }

  ['pointerdown', 'keydown', 'wheel'].forEach(function (name) {
    window.addEventListener(name, userActed, { capture: true, passive: true });
  });

  function setSession(args) {
    if (args.on) {
      session = { on: true, paused: args.paused === true, status: clean(args.status), nonce: String(args.interruptNonce || '') };
    } else {
      session = { on: false, paused: false, status: '', nonce: '' };
    }
    if (document.body) showBanner();
    else document.addEventListener('DOMContentLoaded', showBanner, { once: true });
    return { on: session.on, paused: session.paused };
  }

  // ---- the protocol

  function report(nonce, payload) {
    if (!invoke) return;
    try {
      Promise.resolve(invoke('agent_report', { nonce: nonce, payload: payload })).catch(function () {});
    } catch (e) { /* the channel is gone with the page */ }
  }

  var OPS = {
    read: read,
    info: info,
    click_check: clickCheck,
    point: point,
    scroll: scrollBy,
    scroll_to: scrollTo,
    session: setSession,
  };

  function run(request) {
    var nonce = request && typeof request.nonce === 'string' ? request.nonce : '';
    var op = request && request.op;
    var args = request && request.args && typeof request.args === 'object' ? request.args : {};
    var answer;
    var after = null;
    try {
      if (op === 'click_do') {
        var el = target(args.id);
        var at = clickable(el);
        var then = typeof args.then === 'string' ? args.then : '';
        after = function () {
          var navigating = clickNavigates(el, at);
          if (then) report(then, { ok: true, data: { navigating: navigating } });
        };
        answer = { ok: true, data: null };
      } else if (Object.prototype.hasOwnProperty.call(OPS, op)) {
        answer = { ok: true, data: OPS[op](args) };
      } else {
        answer = { ok: false, error: '页面脚本不认识这个操作：' + String(op) };
      }
    } catch (e) {
      answer = { ok: false, error: e && e.message ? e.message : String(e) };
    }
    report(nonce, answer);
    // The click comes after the answer is on its way: a link's navigation would end the page first.
    if (after) setTimeout(after, 0);
    return Promise.resolve(answer);
  }

  Object.defineProperty(window, '__qbAgentRun', { value: run, configurable: false, writable: false });
})();
