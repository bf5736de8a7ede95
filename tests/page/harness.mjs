// Starts the test bridge on a temporary home and the system's Chromium, headless.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const checkout = resolve(here, '..', '..');

export function bridgePath() {
  const candidates = [
    process.env.KOVRA_BRIDGE,
    join(checkout, 'build', 'release', 'tests', 'kovra-bridge'),
    join(checkout, 'build', 'tests', 'kovra-bridge'),
  ].filter(Boolean);
  const found = candidates.find((path) => existsSync(path));
  if (!found) throw new Error('kovra-bridge not built; looked at ' + candidates.join(', '));
  return found;
}

// Whether the bridge is the Windows build (under Wine): a few expectations differ by system.
export const windowsBridge = process.env.KOVRA_BRIDGE_SYSTEM === 'windows';

// A path of this machine as the bridge shows it: under Wine, the same place on drive Z:.
export const shownPath = (path) => (windowsBridge ? 'Z:' + path.replaceAll('/', '\\') : path);

// The system's link opener as the bridge's spawn record names it: the Windows bridge hands
// addresses to the shell's "open" verb.
export const linkOpener = windowsBridge ? 'ShellExecute' : 'xdg-open';

// Nothing on this port answers: every outside address a test does not name points here, so a
// bridge never reaches the internet and its requests fail at once, the same way on every machine.
export const closedPort = 'http://127.0.0.1:9';
const outsideFlags = [
  '--service', '--status-openai', '--status-claude', '--ip-geo', '--ip-json', '--monitor-ip', '--npm',
];

// The processes the tests started. A test that fails before it can stop them must not leave
// them holding the test file open (the runner would wait for it forever): once started they no
// longer keep Node running, and whatever is left is ended when the file's process ends.
const started = new Set();
process.on('exit', () => {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});

// `child`, whose first lines have been read, as one such process. Answers the function that ends
// it with `end` and waits for that (holding Node running while it waits).
export function ownChild(child, end) {
  started.add(child);
  child.once('exit', () => started.delete(child));
  for (const pipe of [child.stdin, child.stdout]) {
    if (pipe) pipe.unref();
  }
  child.stdout?.resume();
  child.unref();
  return async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((done) => child.once('exit', done));
    child.ref();
    end(child);
    await ended;
  };
}

// A bridge of its own on a fresh temporary home; `stop` ends it and removes the home.
// `extraArgs` may name any outside address; the ones it leaves out go to the closed port.
// With `home`, the bridge runs on that home instead and `stop` leaves it (a second start).
export async function startBridge(extraArgs = [], { home: givenHome = null } = {}) {
  const home = givenHome || mkdtempSync(join(tmpdir(), 'kovra-page-'));
  const spawns = join(home, 'spawns.jsonl');
  const closed = outsideFlags.filter((flag) => !extraArgs.includes(flag)).flatMap((flag) => [flag, closedPort]);
  // The tools' own folder variables would win over the temporary home: a developer's real
  // configuration must never be the one a test edits.
  const env = { ...process.env };
  delete env.CODEX_HOME;
  delete env.CLAUDE_CONFIG_DIR;
  const child = spawn(bridgePath(), ['--home', home, '--record-spawns', spawns, ...closed, ...extraArgs], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env,
  });
  // The first line is the origin, the second the start address with this run's secret.
  const [url, startUrl] = await new Promise((resolveLines, reject) => {
    const lines = createInterface({ input: child.stdout });
    const got = [];
    lines.on('line', (line) => {
      got.push(line.trim());
      if (got.length === 2) {
        lines.close();
        resolveLines(got);
      }
    });
    child.once('exit', (code) => reject(new Error('kovra-bridge ended with ' + code)));
  });
  const end = ownChild(child, (bridge) => bridge.kill('SIGTERM'));
  // The secret travels in the start address's fragment, and from the page in a header.
  const secret = new URL(startUrl).hash.replace(/^#key=/, '');
  return {
    url,
    startUrl,
    secret,
    // The header a client outside the browser sends, as the page does with every call.
    auth: { 'X-Kovra-Key': secret },
    pid: child.pid,
    home,
    spawns() {
      if (!existsSync(spawns)) return [];
      return readFileSync(spawns, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
    async stop() {
      await end();
      if (!givenHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.KOVRA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
    ],
  });
}

// A page of the bridge in a fresh browser context whose storage holds `storage` (key -> text)
// before the page first loads; `prepare`, when given, receives the context before the page
// exists (to route requests). `commands` collects the names of every command call in the
// order the page sends them.
export async function openPage(browser, bridge, { storage = null, clock = false, prepare = null } = {}) {
  const origin = bridge.url.replace(/\/$/, '');
  const context = await browser.newContext({
    viewport: { width: 900, height: 660 },
    storageState: storage ? {
      cookies: [],
      origins: [{ origin, localStorage: Object.entries(storage).map(([name, value]) => ({ name, value })) }],
    } : undefined,
  });
  if (prepare) await prepare(context);
  const page = await context.newPage();
  const commands = [];
  const errors = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (request.method() === 'POST' && path.startsWith('/invoke/')) {
      commands.push(decodeURIComponent(path.slice('/invoke/'.length)));
    }
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  if (clock) await page.clock.install({ time: new Date('2025-03-07T09:00:00') });
  // The start address hands the page the secret in its fragment.
  await page.goto(bridge.startUrl);
  // From here on the page's time moves only when a test moves it.
  // A minute after the install, so that a slow load on a busy machine is never already past it.
  if (clock) await page.clock.pauseAt(new Date('2025-03-07T09:01:00'));
  return { page, context, commands, errors };
}

// Runs `body` with a fresh bridge (started with `options.bridgeArgs`) and a page on it; both end
// afterwards, and the page must not have thrown.
export async function usePage(browser, options, body) {
  const bridge = await startBridge(options.bridgeArgs || []);
  const session = await openPage(browser, bridge, options);
  try {
    await body({ ...session, bridge });
    if (session.errors.length) throw new Error('the page threw: ' + session.errors.join('; '));
  } finally {
    await session.context.close();
    await bridge.stop();
  }
}

export const visibleViews = (page) => page.$$eval('.view', (views) =>
  views.filter((v) => !v.hidden && getComputedStyle(v).display !== 'none').map((v) => v.dataset.view));

export const currentRail = (page) =>
  page.$$eval('.nav[aria-current="page"]', (navs) => navs.map((n) => n.dataset.go));

// [view, heading text] of the focused element when it is a view's heading, else null.
export const focusedHeading = (page) => page.evaluate(() => {
  const active = document.activeElement;
  const view = active && active.closest('.view');
  return active && active.tagName === 'H1' ? [view && view.dataset.view, active.textContent] : null;
});

// One browser for the test file, started before its first test and closed after its last;
// answers `withPage(options, body)` for the tests.
export function browserPerFile() {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser.close(); });
  return {
    withPage: (options, body) => usePage(browser, options, body),
    browser: () => browser,
  };
}

// A raw connection to 127.0.0.1:`port`, for requests no client library would send: `text()`
// is what came back so far, `opened` and `closed` settle when the connection is made and ended.
export function rawConnection(port) {
  const socket = connect(port, '127.0.0.1');
  let text = '';
  socket.on('data', (chunk) => { text += chunk.toString('latin1'); });
  socket.on('error', () => {});
  const closed = new Promise((done) => socket.on('close', done));
  const opened = new Promise((done, fail) => {
    socket.once('connect', done);
    socket.once('error', fail);
  });
  return { socket, opened, closed, text: () => text };
}

// The resident memory of process `pid` in MB, or null where /proc does not show it.
export function residentMb(pid) {
  const status = `/proc/${pid}/status`;
  if (!existsSync(status)) return null;
  const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(status, 'utf8'));
  return match ? Number(match[1]) / 1024 : null;
}
