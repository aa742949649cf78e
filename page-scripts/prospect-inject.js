// Page script of the workbench's prospector tab. The workbench puts it into every page the
// prospector loads; it asks for its rules first with prospector_report {"phase": "rules"}.
//
// Rules (from the prospecting job):
//   item      selector of one result (a company) on a search or directory page
//   fields    {company, website, phone, email, address}: selectors inside an item
//   next      selector of the next-page link
//   signin    selector that shows the page wants a sign-in (default: a password field)
//   waitMs    how long to wait for results to show (5000)
// With "manual": true (the user is signing in) it does nothing.
//
// Reports:
//   {phase: "signin", signInNeeded: true, title}               the page asks for a sign-in
//   {phase: "results", companies: [...], next: url | null, title}
// The sidecar's answer to a results report may name the page to read next ({"follow": url}):
// the script goes there, and the workbench puts it into that page again.
(function () {
  'use strict';
  if (window.__qbProspect) return;

  var FIELDS = ['company', 'website', 'phone', 'email', 'address'];

  function text(value) {
    if (typeof value !== 'string') return null;
    var t = value.replace(/\s+/g, ' ').trim();
    return t === '' ? null : t;
  }

  function absolute(address) {
    var t = text(address);
    if (!t) return null;
    try {
      var url = new URL(t, document.baseURI);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  function query(root, selector, all) {
    if (typeof selector !== 'string' || selector === '') return all ? [] : null;
    try {
      return all ? Array.prototype.slice.call(root.querySelectorAll(selector)) : root.querySelector(selector);
    } catch (e) {
      return all ? [] : null;
    }
  }

  function fieldValue(field, el) {
    if (!el) return null;
    var href = el.getAttribute('href') || '';
    if (field === 'website') return absolute(href) || absolute(el.textContent) || text(el.textContent);
    if (field === 'email') {
      if (/^mailto:/i.test(href)) return text(decodeURIComponent(href.slice(7).split('?')[0]));
      var m = (el.textContent || '').match(/[^\s@<>]+@[^\s@<>]+\.[A-Za-z]{2,}/);
      return m ? m[0] : null;
    }
    if (field === 'phone' && /^tel:/i.test(href)) return text(decodeURIComponent(href.slice(4)));
    return text(el.textContent);
  }

  function results(rules) {
    var fields = rules.fields && typeof rules.fields === 'object' ? rules.fields : {};
    return query(document, rules.item, true).map(function (item) {
      var company = {};
      FIELDS.forEach(function (f) {
        company[f] = fieldValue(f, query(item, fields[f], false));
      });
      return company;
    }).filter(function (c) {
      return FIELDS.some(function (f) { return c[f]; });
    });
  }

  function nextPage(rules) {
    var link = query(document, rules.next, false);
    return link ? absolute(link.getAttribute('href')) : null;
  }

  function wantsSignIn(rules) {
    if (typeof rules.signin === 'string') return Boolean(query(document, rules.signin, false));
    return Boolean(document.querySelector('input[type="password"]'));
  }

  function report(payload) {
    payload.title = document.title || '';
    return window.quillbeam.invoke('prospector_report', { payload: payload }).catch(function () {
      return null;
    });
  }

  function read(rules) {
    if (wantsSignIn(rules)) {
      report({ phase: 'signin', signInNeeded: true });
      return;
    }
    var started = Date.now();
    var waitMs = typeof rules.waitMs === 'number' && rules.waitMs >= 0 ? rules.waitMs : 5000;
    (function look() {
      var found = results(rules);
      if (found.length === 0 && Date.now() - started < waitMs) {
        setTimeout(look, 200);
        return;
      }
      report({ phase: 'results', companies: found, next: nextPage(rules) }).then(function (answer) {
        var follow = answer && typeof answer === 'object' ? absolute(answer.follow) : null;
        if (follow) window.__qbProspect.go(follow);
      });
    })();
  }

  function start() {
    var bridge = window.quillbeam;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    bridge.invoke('prospector_report', { payload: { phase: 'rules' } }).then(function (rules) {
      if (!rules || typeof rules !== 'object' || rules.manual === true) return;
      read(rules);
    }, function () {});
  }

  window.__qbProspect = {
    results: results,
    nextPage: nextPage,
    wantsSignIn: wantsSignIn,
    go: function (address) { location.href = address; },
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
