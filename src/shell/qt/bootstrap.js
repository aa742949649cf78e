// Document-start bootstrap of every web view: the page's one way to the host.
//   window.quillbeam.invoke(command, args) -> Promise of the result (rejects with the failure's text)
//   window.quillbeam.request(command, args) -> the same, rejecting with the failure's {code, text}
//   window.quillbeam.listen(event, handler) -> Promise of an unlisten function
// The host knows which view a call comes from and checks that view's grant itself; nothing
// the page passes here can claim another view or origin.
(function () {
  'use strict';
  if (window.quillbeam) return;
  var QWebChannel = (function () {
    var module = { exports: {} };
    /*QWEBCHANNEL_JS*/
    return module.exports.QWebChannel || QWebChannel;
  })();

  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;
  function failure(code, text) { return { code: code, text: text }; }
  // The engine puts the channel's transport into the page at about the same time as this
  // script runs, and on some loads just after it: wait for it (briefly) before connecting.
  function transport() {
    return new Promise(function (resolve, reject) {
      var tries = 0;
      (function look() {
        if (typeof qt !== 'undefined' && qt.webChannelTransport) { resolve(qt.webChannelTransport); return; }
        if (++tries > 1000) { reject(failure('no-channel', '工作台通道没有准备好')); return; }
        setTimeout(look, tries < 50 ? 0 : 10);
      })();
    });
  }

  var host = transport().then(function (channelTransport) { return new Promise(function (resolve) {
    new QWebChannel(channelTransport, function (channel) {
      var object = channel.objects.quillbeam_host;
      object.replied.connect(function (id, ok, payload, code) {
        var call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (!ok) { call.reject(failure(String(code || 'failed'), String(payload))); return; }
        var value;
        try { value = JSON.parse(payload); } catch (e) { call.reject(failure('bad-reply', '工作台的回复无法读取')); return; }
        call.resolve(value);
      });
      object.event.connect(function (name, payload) {
        var set = handlers.get(name);
        if (!set || set.size === 0) return;
        var value;
        try { value = JSON.parse(payload); } catch (e) { return; }
        set.forEach(function (handler) {
          try { handler(value); } catch (e) { setTimeout(function () { throw e; }); }
        });
      });
      resolve(object);
    });
  }); });

  function request(command, args) {
    return host.then(function (object) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        var text;
        try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { pending.delete(id); reject(failure('bad-arguments', '参数无法转成 JSON')); return; }
        object.invoke(id, String(command), text === undefined ? '{}' : text);
      });
    });
  }

  // The site's pages read a failure as its text.
  function invoke(command, args) {
    return request(command, args).catch(function (f) { throw f.text; });
  }

  function listen(event, handler) {
    return host.then(function (object) {
      return new Promise(function (resolve, reject) {
        object.mayListen(function (allowed) {
          if (!allowed) { reject('这个页面不能接收工作台的通知'); return; }
          var name = String(event);
          if (!handlers.has(name)) handlers.set(name, new Set());
          handlers.get(name).add(handler);
          resolve(function () { var set = handlers.get(name); if (set) set.delete(handler); });
        });
      });
    }).catch(function (f) { throw typeof f === 'string' ? f : f.text; });
  }

  Object.defineProperty(window, 'quillbeam', {
    value: Object.freeze({ invoke: invoke, request: request, listen: listen }),
    writable: false, configurable: false, enumerable: false
  });
})();
