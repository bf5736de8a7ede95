// A small W3C WebDriver client over fetch for WebKitGTK's own driver (Debian's
// webkit2gtk-driver): it starts `WebKitWebDriver` on a free local port, which starts WebKitGTK's
// MiniBrowser in automation mode on the display of the environment (Xvfb in the tests).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// The WebDriver codes of the keys the tests press.
const KEYS = {
  Tab: '\uE004', Enter: '\uE007', Escape: '\uE00C', Shift: '\uE008',
  End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012', ArrowRight: '\uE014',
};

const browserCandidates = [
  process.env.KOVRA_MINIBROWSER,
  '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
  '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
].filter(Boolean);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export class WebDriverError extends Error {
  constructor(command, value) {
    super(`${command}: ${value.error}: ${value.message}`);
    this.code = value.error;
  }
}

// One WebKitWebDriver process with one session; `close` ends both.
export class Browser {
  static async start() {
    const binary = browserCandidates.find((path) => existsSync(path));
    if (!binary) throw new Error('MiniBrowser not found; looked at ' + browserCandidates.join(', '));
    const port = await freePort();
    const driver = spawn(process.env.KOVRA_WEBDRIVER || 'WebKitWebDriver', ['--port=' + port], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const browser = new Browser(driver, `http://127.0.0.1:${port}`);
    const session = await browser.#send('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    }, 100);
    browser.session = `/session/${session.sessionId}`;
    return browser;
  }

  constructor(driver, origin) {
    this.driver = driver;
    this.origin = origin;
  }

  // Sends one command; the driver may still be starting, so the first one is retried while the
  // port does not answer.
  async #send(method, path, body, retries = 0) {
    for (let attempt = 0; ; attempt += 1) {
      let response;
      try {
        response = await fetch(this.origin + path, {
          method,
          headers: { 'Content-Type': 'application/json' },
          body: body === undefined ? undefined : JSON.stringify(body),
        });
      } catch (e) {
        if (attempt >= retries) throw e;
        await sleep(100);
        continue;
      }
      const answer = await response.json();
      if (!response.ok) throw new WebDriverError(`${method} ${path}`, answer.value);
      return answer.value;
    }
  }

  command(method, path, body) {
    return this.#send(method, this.session + path, body);
  }

  async close() {
    try {
      if (this.session) await this.command('DELETE', '');
    } finally {
      const ended = new Promise((done) => this.driver.once('exit', done));
      if (this.driver.exitCode === null) this.driver.kill('SIGTERM');
      await ended;
    }
  }

  navigate(url) { return this.command('POST', '/url', { url }); }

  // Runs `fn` (a function, its source is sent) in the page with `args`; answers its result.
  // Elements cross as Element objects in both directions.
  execute(fn, ...args) {
    return this.command('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  }

  // Polls `fn` in the page until it answers a true value; answers that value.
  async waitFor(fn, args = [], { timeout = 15000, message = String(fn) } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.execute(fn, ...args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + message);
      await sleep(50);
    }
  }

  async find(selector) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return new Element(this, found[ELEMENT]);
  }

  setWindowRect(rect) { return this.command('POST', '/window/rect', rect); }

  // Presses and releases each key in turn ('Tab', 'Enter', 'ArrowLeft', ...), with Shift held throughout
  // when `shift` is set: real key events, as a person's keyboard sends them.
  keys(names, { shift = false } = {}) {
    const presses = names.flatMap((name) => [{ type: 'keyDown', value: KEYS[name] }, { type: 'keyUp', value: KEYS[name] }]);
    const actions = shift
      ? [{ type: 'keyDown', value: KEYS.Shift }, ...presses, { type: 'keyUp', value: KEYS.Shift }]
      : presses;
    return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Presses `keys` (WebDriver key codes: "\uE004" Tab, "\uE008" Shift) together, as a person
  // holds the first ones while striking the last, then lets them go in reverse order.
  pressKeys(...keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
  }

  // A real pointer move to the top left corner of the viewport, away from every control.
  movePointerAway() {
    return this.command('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: 1, y: 1, origin: 'viewport' }] }],
    });
  }
}

export class Element {
  constructor(browser, id) {
    this.browser = browser;
    this.id = id;
  }

  toJSON() { return { [ELEMENT]: this.id }; }

  #command(method, path, body) {
    return this.browser.command(method, `/element/${this.id}${path}`, body);
  }

  click() { return this.#command('POST', '/click', {}); }
  clear() { return this.#command('POST', '/clear', {}); }
  type(text) { return this.#command('POST', '/value', { text }); }
}
