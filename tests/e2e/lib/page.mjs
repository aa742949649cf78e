// One DevTools target (a web view) driven like a user would: evaluate, real mouse clicks
// and key input through the Input domain, and a record of uncaught exceptions.
import CDP from 'chrome-remote-interface';
import { waitFor } from './wait.mjs';

export class Page {
  /** @param {object} target an entry of /json/list */
  static async attach(port, target) {
    const client = await CDP({ host: '127.0.0.1', port, target });
    const page = new Page(client, target);
    client.Runtime.exceptionThrown(({ exceptionDetails }) => page.exceptions.push(describe(exceptionDetails)));
    // Enabling the runtime also replays exceptions thrown before we attached.
    await client.Runtime.enable();
    return page;
  }

  constructor(client, target) {
    this.client = client;
    this.target = target;
    this.exceptions = [];
    this.closed = false;
    client.on('disconnect', () => (this.closed = true));
  }

  /** Evaluates `expression` (awaiting a promise) and returns its value; throws on an exception. */
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.client.Runtime.evaluate({
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) throw new Error(`evaluation failed in ${this.target.url}: ${describe(exceptionDetails)}`);
    return result.value;
  }

  /** Evaluates a promise expression and reports how it settled: {ok, value} or {ok: false, error}. */
  settle(expression) {
    return this.evaluate(
      `Promise.resolve().then(() => (${expression})).then(` +
        `(value) => ({ ok: true, value }), (error) => ({ ok: false, error: typeof error === 'string' ? error : String(error) }))`,
    );
  }

  /**
   * A full garbage collection in this page's renderer (every page of that renderer shares its
   * heap), so that what is measured next is what the pages still hold.
   */
  async collectGarbage() {
    await this.client.HeapProfiler.collectGarbage();
  }

  /** Loads `url` the way the host does (a browser-initiated navigation, not a link). */
  async navigate(url) {
    const { errorText } = await this.client.Page.navigate({ url });
    if (errorText) throw new Error(`navigating to ${url} failed: ${errorText}`);
  }

  /** Polls `expression` in the page until it is truthy; returns its value. */
  waitFor(expression, { timeout = 10_000, what = expression } = {}) {
    return waitFor(() => this.evaluate(expression), { timeout, what: `${what} in ${this.target.url}` });
  }

  /**
   * Where a user would click on the first element matching `selector`: the centre of its box,
   * provided the element (or a child) is what lies on top there. Waits until it is so.
   */
  async pointOf(selector, { timeout = 10_000 } = {}) {
    const expression = `(() => {
      const el = document.querySelector(${JSON.stringify(selector)});
      if (!el) return null;
      el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) return null;
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const top = document.elementFromPoint(x, y);
      if (!top || !(top === el || el.contains(top))) return null;
      return { x, y };
    })()`;
    return this.waitFor(expression, { timeout, what: `a clickable ${selector}` });
  }

  /** A real left click (move, press, release) on the element matching `selector`. */
  async click(selector, options) {
    const { x, y } = await this.pointOf(selector, options);
    await this.clickAt(x, y);
  }

  async clickAt(x, y, { button = 'left' } = {}) {
    const { Input } = this.client;
    const buttons = { left: 1, right: 2, middle: 4 }[button];
    await Input.dispatchMouseEvent({ type: 'mouseMoved', x, y });
    await Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button, buttons, clickCount: 1 });
    await Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button, buttons: 0, clickCount: 1 });
  }

  /** Types text into whatever has the keyboard focus, as an input method would commit it. */
  async insertText(text) {
    await this.client.Input.insertText({ text });
  }

  /** Presses and releases a key: "Enter" or "Escape". */
  async press(key) {
    const codes = { Enter: [13, '\r'], Escape: [27, ''] };
    const [code, text] = codes[key];
    const common = { key, code: key, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code };
    await this.client.Input.dispatchKeyEvent({ type: 'keyDown', ...common, text, unmodifiedText: text });
    await this.client.Input.dispatchKeyEvent({ type: 'keyUp', ...common });
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await this.client.close().catch(() => {});
  }
}

function describe(details) {
  const error = details.exception?.description ?? details.exception?.value ?? details.text;
  const where = details.url ? ` (${details.url}:${details.lineNumber + 1})` : '';
  return `${details.text ?? 'exception'}: ${error}${where}`;
}
