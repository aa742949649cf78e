// The scripted assistant in the dock: each line typed is one command, carried out with the
// workbench's assistant commands; the answer (or the workbench's refusal) is shown under it.
(function () {
  'use strict';
  var section = document.getElementById('assistant');
  var log = document.getElementById('conversation');
  var form = document.getElementById('ask');
  var input = document.getElementById('say');
  var bridge = window.quillbeam;

  var state = { tab: null, elements: [], status: '' };

  function say(kind, text) {
    var item = document.createElement('div');
    item.className = 'msg ' + kind;
    item.setAttribute('data-testid', 'msg-' + kind.split(' ')[0]);
    item.textContent = text;
    log.appendChild(item);
    log.scrollTop = log.scrollHeight;
    return item;
  }

  if (!bridge) {
    say('bot error', '这个页面要在翠屿工作台里打开，澄澄才能帮你操作网页。');
    form.querySelector('button').disabled = true;
    return;
  }

  function invoke(command, args) {
    return bridge.invoke(command, args || {});
  }

  bridge.listen('workbench-event', function (event) {
    var agent = event && event.agent;
    if (!agent) return;
    if (agent.type === 'user_interrupt') say('event', '你在操作页面（' + agent.tabId + '），澄澄先停下。说“继续”接着做。');
    else if (agent.type === 'tab_changed') say('event', '你切换到了标签 ' + agent.activeTabId);
  }).catch(function () {});

  async function currentTab() {
    if (state.tab) return state.tab;
    var listed = await invoke('bridge_agent_tabs');
    return listed.activeTabId;
  }

  // An element named by its id ("e12") or by words of its text from the last reading.
  function elementOf(words) {
    words = String(words || '').trim();
    if (/^e\d+$/.test(words)) return words;
    var hit = state.elements.find(function (e) {
      return [e.text, e.label, e.href].some(function (t) { return t && t.indexOf(words) >= 0; });
    });
    if (!hit) throw new Error('上次读到的页面里没有“' + words + '”，先说“读页面”');
    return hit.id;
  }

  function where(result) {
    return '现在的页面：' + (result.title || '（无标题）') + '\n' + (result.url || '');
  }

  var COMMANDS = [
    [/^列出标签$/, async function () {
      var listed = await invoke('bridge_agent_tabs');
      return listed.tabs.map(function (t) {
        return (t.tabId === listed.activeTabId ? '▶ ' : '  ') + t.tabId + ' · ' + t.title + (t.url ? ' · ' + t.url : '') +
          (t.operable ? '' : '（不能操作）');
      }).join('\n');
    }],
    [/^用\s*(\S+)$/, async function (m) {
      state.tab = m[1];
      state.elements = [];
      return '好的，接下来在 ' + state.tab + ' 里做。';
    }],
    [/^读页面$/, async function () {
      var tab = await currentTab();
      var read = await invoke('bridge_agent_read', { tabId: tab, opts: { maxText: 4000, maxLinks: 80 } });
      state.tab = tab;
      state.elements = read.elements || [];
      return '【' + (read.title || '') + '】' + (read.url || '') + '\n' + read.text + (read.truncated ? '\n……（还有）' : '');
    }],
    [/^点\s*(.+)$/, async function (m) {
      var result = await invoke('bridge_agent_act', { tabId: await currentTab(), action: { type: 'click', id: elementOf(m[1]) } });
      return '点好了。' + where(result);
    }],
    [/^指\s*(\S+)\s*(.*)$/, async function (m) {
      await invoke('bridge_agent_act', { tabId: await currentTab(), action: { type: 'point', id: elementOf(m[1]), label: m[2] || m[1] } });
      return '在页面上标出来了。';
    }],
    [/^滚动\s*(-?\d+(?:\.\d+)?)$/, async function (m) {
      var result = await invoke('bridge_agent_act', { tabId: await currentTab(), action: { type: 'scroll', dy: Number(m[1]) } });
      return '滚动了 ' + m[1] + '。' + where(result);
    }],
    [/^滚到\s*(.+)$/, async function (m) {
      await invoke('bridge_agent_act', { tabId: await currentTab(), action: { type: 'scroll_to', id: elementOf(m[1]) } });
      return '滚到了那里。';
    }],
    [/^打开\s*(\S+)$/, async function (m) {
      var result = await invoke('bridge_agent_act', { tabId: await currentTab(), action: { type: 'navigate', url: m[1] } });
      state.elements = [];
      return '打开了。' + where(result);
    }],
    [/^开始协助\s*(.*)$/, async function (m) {
      var tab = await currentTab();
      state.tab = tab;
      state.status = m[1] || '澄澄在帮你看这个页面';
      await invoke('bridge_agent_session', { tabId: tab, on: true, status: state.status });
      return '开始在 ' + tab + ' 里协助你。';
    }],
    [/^继续$/, async function () {
      var tab = await currentTab();
      await invoke('bridge_agent_session', { tabId: tab, on: true, status: state.status || '澄澄在帮你看这个页面' });
      return '继续。';
    }],
    [/^结束协助$/, async function () {
      await invoke('bridge_agent_session', { tabId: state.tab || 'main', on: false });
      return '结束了。';
    }],
  ];

  async function run(text) {
    for (var i = 0; i < COMMANDS.length; i++) {
      var m = COMMANDS[i][0].exec(text);
      if (m) return COMMANDS[i][1](m);
    }
    throw new Error('澄澄还不会这个。可以说：列出标签、读页面、点 e3、打开 https://…');
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var text = input.value.trim();
    if (!text) return;
    input.value = '';
    say('user', text);
    section.setAttribute('data-state', 'busy');
    run(text).then(function (answer) {
      say('bot', answer);
    }, function (error) {
      say('bot error', typeof error === 'string' ? error : (error && error.message) || String(error));
    }).then(function () {
      section.setAttribute('data-state', 'idle');
    });
  });
  input.focus();
})();
