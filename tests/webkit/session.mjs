// The page of a test bridge in WebKitGTK (MiniBrowser driven through WebKitWebDriver under the
// display of the environment), with the checks that only a real engine's drawing can answer:
// what a person sees on the screen, grabbed from the X server, not what the page's tree says.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { startBridge } from '../page/harness.mjs';
import { dominant, inkPixels, Screen } from './pixels.mjs';
import { Browser } from './webdriver.mjs';

export const VIEWPORT = { width: 900, height: 660 };
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// One browser and one view of the screen for the test file, started before its first test and
// closed after its last; answers a function that gives { browser, screen }. Files run one after
// the other: the screen checks need the only window on the display.
export function browserPerFile() {
  const env = {};
  before(async () => {
    env.screen = new Screen();
    env.browser = await Browser.start();
    await setViewport(env.browser, VIEWPORT.width);
  });
  after(async () => {
    await env.browser.close();
    await env.screen.close();
  });
  return () => env;
}

// Sizes the browser's window so that its page area is `width` by `height`, by default the size
// the program's window opens at.
export async function setViewport(browser, width = VIEWPORT.width, height = VIEWPORT.height) {
  const [extraWidth, extraHeight] = await browser.execute(() =>
    [outerWidth - innerWidth, outerHeight - innerHeight]);
  await browser.setWindowRect({ x: 0, y: 0, width: width + extraWidth, height: height + extraHeight });
  await browser.waitFor((w, h) => innerWidth === w && innerHeight === h, [width, height]);
}

export class Page {
  constructor({ browser, screen }, bridge) {
    this.browser = browser;
    this.screen = screen;
    this.bridge = bridge;
  }

  // Loads the bridge's page with `storage` (key -> text) in its local storage before the page's
  // script runs, and waits until the page has started and its first command has been answered.
  async load(storage = {}) {
    const b = this.browser;
    // The bridge keeps the page's choices and hands them to every page it serves, whatever an
    // earlier load of this session left there: it gets this load's choices first.
    const kept = Object.fromEntries(Object.entries(storage).filter(([key]) => key.startsWith('kovra-')));
    const response = await fetch(new URL('.kovra/choices', this.bridge.url), {
      method: 'POST', headers: this.bridge.auth, body: JSON.stringify(kept),
    });
    assert.equal(response.status, 200, 'the bridge did not keep the choices');
    // The start address hands the page the secret in its fragment.
    await b.navigate(this.bridge.startUrl);
    await b.execute((entries) => {
      localStorage.clear();
      for (const [key, value] of entries) localStorage.setItem(key, value);
    }, Object.entries(storage));
    await b.navigate(this.bridge.url);
    await b.waitFor(() => document.documentElement.hasAttribute('data-ready') &&
      document.querySelector('#fixList li') !== null, [], { message: 'the page to start' });
    await b.movePointerAway();
  }

  run(fn, ...args) { return this.browser.execute(fn, ...args); }

  waitFor(fn, args = [], options = {}) { return this.browser.waitFor(fn, args, options); }

  async click(selector) {
    await (await this.browser.find(selector)).click();
  }

  // Marks the element that `fn` finds in the page; answers a selector for it.
  async mark(fn) {
    const id = 'm' + Math.random().toString(36).slice(2);
    await this.browser.command('POST', '/execute/sync', {
      script: `(${fn})().dataset.testMark = arguments[0];`, args: [id],
    });
    return `[data-test-mark="${id}"]`;
  }

  // Scrolls the panel so that `selector` stands in its middle, clear of the shade over the
  // panel's bottom edge that the home view's composer draws, as a person would before pressing it.
  async scrollTo(selector) {
    await this.run((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), selector);
  }

  // Gives `selector` the focus and presses Enter on it, as a keyboard user starts its action.
  async enter(selector) {
    await this.run((s) => document.querySelector(s).focus(), selector);
    await this.browser.keys(['Enter']);
  }

  keys(names, options) { return this.browser.keys(names, options); }

  // Waits until `selector` has the focus; the message says what has it instead.
  async waitFocus(selector, what) {
    try {
      await this.waitFor((s) => document.activeElement === document.querySelector(s), [selector],
        { timeout: 10000, message: `${selector} to have the focus (${what})` });
    } catch (e) {
      const now = await this.run(() => {
        const a = document.activeElement;
        return !a || a === document.body ? 'body' : a.id ? '#' + a.id : a.outerHTML.slice(0, 80);
      });
      throw new Error(`${e.message}; the focus is on ${now}`);
    }
  }

  // Replaces the text of a field by typing `text` into it.
  async fill(selector, text) {
    const field = await this.browser.find(selector);
    await field.clear();
    if (text) await field.type(text);
  }

  text(selector) {
    return this.run((s) => document.querySelector(s).textContent, selector);
  }

  // Waits until the text of `selector` matches `pattern`; answers the text.
  async waitText(selector, pattern, timeout = 20000) {
    await this.waitFor((s, source) => {
      const node = document.querySelector(s);
      return node !== null && new RegExp(source).test(node.textContent);
    }, [selector, pattern.source], { timeout, message: `${selector} to read ${pattern}` });
    return this.text(selector);
  }

  async show(view) {
    const rail = await this.run((v) => document.querySelector(`.nav[data-go="${v}"]`) !== null, view);
    if (rail) {
      await this.click(`.nav[data-go="${view}"]`);
    } else {
      await this.click('.nav[data-go="home"]');
      // The view that is leaving still covers the home view while it fades.
      await this.waitFor(() => {
        const home = document.querySelector('.view[data-view="home"]');
        return [...document.querySelectorAll('.view')].every((v) => (v === home) !== v.hidden) &&
          getComputedStyle(home).opacity === '1';
      }, [], { message: 'the home view' });
      // The driver scrolls a control only just into the panel, under the shade the composer
      // draws over the panel's bottom edge: bring it to the middle first, as a person scrolls to
      // what they want.
      await this.run((v) => document.querySelector(`.tools [data-go="${v}"]`).scrollIntoView({ block: 'center' }), view);
      await this.click(`.tools [data-go="${view}"]`);
    }
    try {
      await this.waitFor((v) => {
        const shown = document.querySelector(`.view[data-view="${v}"]`);
        return shown && !shown.hidden && getComputedStyle(shown).opacity === '1';
      }, [view], { message: 'the view ' + view });
    } catch (e) {
      const seen = await this.run(() => [...document.querySelectorAll('.view')]
        .filter((v) => !v.hidden).map((v) => v.dataset.view + ':' + getComputedStyle(v).opacity));
      throw new Error(`${e.message}; shown: ${seen.join(', ')}`);
    }
  }

  // Where the page's area is on the screen.
  screenOrigin() {
    return this.run(() => [screenX + outerWidth - innerWidth, screenY + outerHeight - innerHeight]);
  }

  // Waits until the page has drawn at least two more frames (what a scroll sets off is done).
  async drawn() {
    await this.browser.command('POST', '/execute/async', {
      script: 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
      args: [],
    });
  }

  // The rectangle of `selector` on the screen, in whole pixels, after the page has drawn at
  // least two more frames; null when the element has no area.
  async screenRect(selector) {
    await this.drawn();
    await sleep(250);
    const [[x, y], box] = await Promise.all([this.screenOrigin(), this.run((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      const top = Math.max(0, Math.ceil(r.top));
      const bottom = Math.min(innerHeight, Math.floor(r.bottom));
      const left = Math.max(0, Math.ceil(r.left));
      const right = Math.min(innerWidth, Math.floor(r.right));
      return { x: left, y: top, width: right - left, height: bottom - top, whole: top === Math.ceil(r.top) && bottom === Math.floor(r.bottom) };
    }, selector)]);
    if (box.width <= 0 || box.height <= 0) return null;
    return { x: x + box.x, y: y + box.y, width: box.width, height: box.height, whole: box.whole };
  }

  // The text the page wrote into `selector` is drawn on the screen: its rectangle, as the X
  // server shows it, is not blank. The element must be in view where the action left it: it is
  // not scrolled to, since scrolling would draw it afresh and hide the fault this looks for.
  async assertPainted(selector) {
    const text = await this.text(selector);
    assert.notEqual(text.trim(), '', `${selector} holds no text`);
    const rect = await this.screenRect(selector);
    assert.ok(rect && rect.whole, `${selector} is not in view (it holds "${text}")`);
    const ink = inkPixels(await this.screen.grab(rect));
    assert.ok(ink >= 20, `${selector} holds "${text}" but its rectangle on the screen is blank (${ink} pixels of ink)`);
  }

  // A primary button is drawn in the colours its state gives it now (enabled or disabled, under
  // the pointer or not): the most common colour inside its border is its background, with the
  // button's opacity, over what lies behind it.
  async assertDrawnAsStyled(selector, behind) {
    const rect = await this.screenRect(selector);
    assert.ok(rect && rect.whole, `${selector} is not in view`);
    const expected = await this.run((s, under) => {
      const rgb = (text) => text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
      const button = document.querySelector(s);
      const style = getComputedStyle(button);
      const alpha = Number(style.opacity);
      const fill = rgb(style.backgroundColor);
      const ground = rgb(getComputedStyle(document.querySelector(under)).backgroundColor);
      return fill.map((c, i) => Math.round(c * alpha + ground[i] * (1 - alpha)));
    }, selector, behind);
    const inner = { x: rect.x + 4, y: rect.y + 4, width: rect.width - 8, height: rect.height - 8 };
    const drawn = dominant(await this.screen.grab(inner));
    const off = Math.max(...drawn.map((c, i) => Math.abs(c - expected[i])));
    assert.ok(off <= 16, `${selector} is drawn as rgb(${drawn}) where its state gives rgb(${expected})`);
  }

  // Saves what the screen shows of the page as NAME.png in the folder $KOVRA_SCREENS, when set.
  async saveScreenshot(name) {
    const folder = process.env.KOVRA_SCREENS;
    if (!folder) return;
    mkdirSync(folder, { recursive: true });
    const [x, y] = await this.screenOrigin();
    const [width, height] = await this.run(() => [innerWidth, innerHeight]);
    await this.screen.save({ x, y, width, height }, join(folder, name + '.png'));
  }
}

// Runs `body(page, bridge)` in the file's browser (`env`, from browserPerFile) with a fresh bridge
// (started with `args`; outside addresses it does not name go to a closed port) whose home
// `prepare(home)` fills before the page loads.
export async function withPage(env, body, { args = [], prepare = null, storage = {} } = {}) {
  const bridge = await startBridge(args);
  try {
    if (prepare) await prepare(bridge.home);
    await setViewport(env.browser);
    const page = new Page(env, bridge);
    await page.load(storage);
    await body(page, bridge);
  } finally {
    await bridge.stop();
  }
}
