// The page-to-host channel without the bootstrap: a page that finds the engine's channel
// transport (qt.webChannelTransport) can talk to the host object directly, whatever
// window.quillbeam offers or lacks. Tests use this to show that the host's own check, not
// the bootstrap, is what keeps a page out.

/**
 * An expression, to evaluate in a page, that calls `command` through the bare transport with
 * the QWebChannel protocol (init 3, connect to signal 7, invoke 6, signal 1, response 10) and
 * resolves to {ok, payload} as the host's "replied" signal carries them.
 */
export function rawInvoke(command, args = {}) {
  return `new Promise((resolve, reject) => {
    const transport = qt.webChannelTransport;
    const send = (message) => transport.send(JSON.stringify(message));
    const id = 900000 + Math.floor(Math.random() * 1000);
    transport.onmessage = (event) => {
      const message = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
      if (message.type === 10 && message.id === 'init') {
        const host = message.data.quillbeam_host;
        const index = (list, name) => list.find(([n]) => n === name)[1];
        send({ type: 7, object: 'quillbeam_host', signal: index(host.signals, 'replied') });
        send({ type: 6, object: 'quillbeam_host', method: index(host.methods, 'invoke'), id: 'call',
               args: [id, ${JSON.stringify(command)}, ${JSON.stringify(JSON.stringify(args))}] });
      } else if (message.type === 1 && message.object === 'quillbeam_host' && message.args?.[0] === id) {
        resolve({ ok: message.args[1], payload: message.args[2] });
      }
    };
    send({ type: 3, id: 'init' });
    setTimeout(() => reject('no reply from the host'), 5000);
  })`;
}
