// Runs in the back office's collection page: queues jobs through the workbench's bridge and
// shows what their pages found (the product's name, price and picture; the companies).
(function () {
  'use strict';
  var qb = window.quillbeam;
  var $ = function (id) { return document.getElementById(id); };
  var STATES = { queued: '排队中', running: '进行中', paused: '已暂停', done: '已完成', cancelled: '已取消' };

  function errorText(err) {
    return typeof err === 'string' ? err : (err && err.message) || '出错了，请重试';
  }

  function show(cmd, ok, text) {
    var last = $('last-result');
    last.textContent = cmd + (ok ? ' → ' : ' 失败：') + text;
    last.className = ok ? 'ok' : 'error';
    last.dataset.cmd = cmd;
    last.dataset.ok = String(ok);
  }

  function call(cmd, args) {
    return qb.invoke(cmd, args).then(function (value) {
      show(cmd, true, JSON.stringify(value));
      return value;
    }, function (err) {
      show(cmd, false, errorText(err));
      throw err;
    });
  }

  function rulesOf(id) {
    var text = $(id).value.trim();
    if (text === '') return {};
    try {
      return JSON.parse(text);
    } catch (e) {
      show('规则', false, '规则不是有效的 JSON');
      throw e;
    }
  }

  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function line(task) {
    var li = el('li', { 'data-testid': 'job', 'data-task-id': task.id, 'data-state': task.state });
    var info = el('span', { class: 'grow' });
    info.appendChild(el('span', { 'data-testid': 'job-state' }, (STATES[task.state] || task.state) + (task.message ? ' · ' + task.message : '')));
    info.appendChild(el('div', { class: 'muted' }, task.input && task.input.url ? task.input.url : ''));
    li.appendChild(info);
    return { li: li, info: info };
  }

  function renderCollect(tasks) {
    var list = $('collect-list');
    list.textContent = '';
    tasks.slice().reverse().forEach(function (task) {
      var row = line(task);
      var r = task.result || {};
      if (r.images && r.images[0]) row.li.insertBefore(el('img', { src: r.images[0], 'data-testid': 'product-image', width: '64', height: '64', alt: '' }), row.info);
      if (r.name) row.info.appendChild(el('strong', { 'data-testid': 'product-name' }, r.name));
      if (r.price) row.info.appendChild(el('span', { 'data-testid': 'product-price' }, ' ' + (r.currency ? r.currency + ' ' : '') + r.price));
      if (r.notFound) row.info.appendChild(el('span', { 'data-testid': 'product-missing' }, ' 页面上没有找到商品'));
      list.appendChild(row.li);
    });
  }

  function renderProspect(tasks) {
    var list = $('prospect-list');
    list.textContent = '';
    tasks.slice().reverse().forEach(function (task) {
      var row = line(task);
      var companies = (task.result && task.result.companies) || [];
      var ol = el('ol', { 'data-testid': 'companies' });
      companies.forEach(function (c) {
        ol.appendChild(el('li', { 'data-testid': 'company' }, [c.company, c.website, c.phone, c.email, c.address].filter(Boolean).join(' · ')));
      });
      row.info.appendChild(ol);
      list.appendChild(row.li);
    });
  }

  function refresh() {
    return Promise.all([
      qb.invoke('bridge_call', { method: 'GET', path: '/collect' }).then(function (r) { renderCollect(r.tasks || []); }),
      qb.invoke('bridge_call', { method: 'GET', path: '/prospect' }).then(function (r) { renderProspect(r.tasks || []); }),
    ]).catch(function () {});
  }

  var timer = null;
  function refreshSoon() {
    if (timer) return;
    timer = setTimeout(function () { timer = null; refresh(); }, 150);
  }

  if (!qb) {
    show('工作台', false, '没有在工作台里打开：采集与拓客不可用。');
    return;
  }

  $('collect-form').addEventListener('submit', function (e) {
    e.preventDefault();
    var body = { url: $('collect-url').value.trim(), visible: !$('collect-quiet').checked, rules: rulesOf('collect-rules') };
    call('bridge_call', { method: 'POST', path: '/collect', body: body }).then(refresh, function () {});
  });
  $('prospect-form').addEventListener('submit', function (e) {
    e.preventDefault();
    var body = { url: $('prospect-url').value.trim(), visible: true, rules: rulesOf('prospect-rules'), maxPages: Number($('prospect-pages').value) || 1 };
    call('bridge_call', { method: 'POST', path: '/prospect', body: body }).then(refresh, function () {});
  });
  $('login-open').addEventListener('click', function (e) {
    e.preventDefault();
    call('bridge_prospector_open', { url: $('login-url').value.trim(), visible: true }).then(refresh, function () {});
  });
  $('prospect-show').addEventListener('click', function (e) {
    e.preventDefault();
    call('bridge_prospector_show', {}).catch(function () {});
  });

  qb.listen('workbench-event', function (event) {
    if (event && event.task) refreshSoon();
  }).catch(function () {});
  qb.listen('sidecar-ready', refresh).catch(function () {});
  refresh();
})();
