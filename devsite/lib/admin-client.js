// Runs in the back office page. Every workbench call is shown with its result or error text so
// a person (or an end-to-end test) can see exactly what the bridge answered.
(function () {
  'use strict';
  var qb = window.quillbeam;
  var $ = function (id) { return document.getElementById(id); };
  var STATES = { queued: '排队中', running: '进行中', paused: '已暂停', done: '已完成', cancelled: '已取消' };
  var calls = 0;

  function errorText(err) {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return '出错了，请重试';
  }

  function show(cmd, ok, value) {
    calls += 1;
    var text = ok ? JSON.stringify(value) : value;
    var last = $('last-result');
    last.textContent = cmd + (ok ? ' → ' : ' 失败：') + text;
    last.className = ok ? 'ok' : 'error';
    last.dataset.cmd = cmd;
    last.dataset.ok = String(ok);
    last.dataset.seq = String(calls);
    var item = document.createElement('li');
    item.dataset.cmd = cmd;
    item.dataset.ok = String(ok);
    item.textContent = last.textContent;
    $('call-log').prepend(item);
    while ($('call-log').children.length > 20) $('call-log').lastChild.remove();
  }

  function call(cmd, args, quiet) {
    return qb.invoke(cmd, args).then(
      function (value) { if (!quiet) show(cmd, true, value); return value; },
      function (err) { show(cmd, false, errorText(err)); throw err; }
    );
  }

  function sidecar(method, path, body) {
    var args = { method: method, path: path };
    if (body !== undefined) args.body = body;
    return call('bridge_call', args, method === 'GET');
  }

  function renderTasks(reply) {
    var list = $('task-list');
    var tasks = (reply && reply.tasks) || [];
    list.textContent = '';
    $('task-count').textContent = String(tasks.length);
    tasks.slice().reverse().forEach(function (task) {
      var li = document.createElement('li');
      li.dataset.testid = 'task';
      li.dataset.taskId = task.id;
      li.dataset.state = task.state;
      li.dataset.progress = String(task.progress);
      var name = document.createElement('span');
      name.className = 'grow';
      name.textContent = task.title + ' · ' + (STATES[task.state] || task.state) + (task.message ? ' · ' + task.message : '');
      var bar = document.createElement('span');
      bar.className = 'bar';
      var fill = document.createElement('span');
      fill.style.width = Math.round(task.progress) + '%';
      bar.appendChild(fill);
      li.append(name, bar);
      if (task.state !== 'done' && task.state !== 'cancelled') {
        var cancel = document.createElement('button');
        cancel.textContent = '取消';
        cancel.setAttribute('data-testid', 'task-cancel');
        cancel.onclick = function () { sidecar('POST', '/tasks/' + encodeURIComponent(task.id) + '/cancel').then(refreshTasks, function () {}); };
        li.appendChild(cancel);
      }
      list.appendChild(li);
    });
  }

  function refreshTasks() {
    return sidecar('GET', '/tasks').then(renderTasks, function () {});
  }

  // Task progress arrives many times a second; redraw at most every 200 ms.
  var refreshTimer = null;
  function refreshSoon() {
    if (refreshTimer) return;
    refreshTimer = setTimeout(function () { refreshTimer = null; refreshTasks(); }, 200);
  }

  function bind(id, handler) {
    $(id).addEventListener('click', function (e) {
      e.preventDefault();
      handler().catch(function () {});
    });
  }

  if (!qb) {
    $('bridge-status').textContent = '没有在工作台里打开：本机功能不可用。';
    $('bridge-status').dataset.state = 'absent';
    document.querySelectorAll('[data-testid=tasks] button, [data-testid=local] button').forEach(function (b) { b.disabled = true; });
    return;
  }

  call('bridge_info', {}, true).then(function (info) {
    $('bridge-status').textContent = '已在工作台里打开' + (info.connected ? '，这台电脑已连接' : '，这台电脑还没有连接');
    $('bridge-status').dataset.state = info.connected ? 'connected' : 'disconnected';
    $('bridge-info').textContent = JSON.stringify(info, null, 2);
    $('bridge-info').hidden = false;
  }, function (err) {
    $('bridge-status').textContent = '工作台拒绝了：' + errorText(err);
    $('bridge-status').dataset.state = 'refused';
  });

  $('task-form').addEventListener('submit', function (e) {
    e.preventDefault();
    sidecar('POST', '/tasks', { kind: $('task-kind').value, title: $('task-title').value }).then(refreshTasks, function () {});
  });
  bind('tasks-refresh', refreshTasks);
  bind('tasks-pause-all', function () { return sidecar('POST', '/tasks/pause-all').then(refreshTasks); });
  bind('tasks-resume-all', function () { return sidecar('POST', '/tasks/resume-all').then(refreshTasks); });
  bind('pick-file', function () { return call('bridge_pick_file', { title: '选择要上传的文件', extensions: ['xlsx', 'csv'] }); });
  bind('pick-folder', function () { return call('bridge_pick_folder', { title: '选择要上款的文件夹' }); });
  bind('save-file', function () { return call('bridge_save_file', { title: '导出表格', defaultName: '客户名单.xlsx' }); });
  bind('notify', function () { return call('bridge_notify', { title: '后台通知', body: '这是一条来自后台页面的测试通知' }); });
  bind('tab-open', function () { return call('bridge_tab_open', { url: $('open-url').value, focus: true }); });
  bind('open-external', function () { return call('bridge_open_external', { url: $('open-url').value }); });

  qb.listen('workbench-event', function (event) {
    $('event-count').textContent = String(Number($('event-count').textContent) + 1);
    $('last-event').textContent = JSON.stringify(event);
    $('last-event').hidden = false;
    if (event && event.task) refreshSoon();
  }).catch(function (err) { show('listen', false, errorText(err)); });
  qb.listen('sidecar-ready', function () { refreshTasks(); }).catch(function () {});

  refreshTasks();
})();
