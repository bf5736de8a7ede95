// What the view tests build on a bridge's temporary home: files, a fake Claude Code command
// line, a local port that answers, and a page on a bridge that never reaches the internet.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { openPage, startBridge, windowsBridge } from './harness.mjs';

export function writeFile(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

// `claude` in the profile's .local/bin, answering its version; returns its path.
export function fakeClaude(home) {
  if (windowsBridge) {
    const claude = join(home, '.local', 'bin', 'claude.cmd');
    writeFile(claude, '@echo 2.1.9 (Claude Code)\r\n');
    return claude;
  }
  const claude = join(home, '.local', 'bin', 'claude');
  writeFile(claude, '#!/bin/sh\necho "2.1.9 (Claude Code)"\n');
  chmodSync(claude, 0o755);
  return claude;
}

// A local port that accepts connections, as a proxy program's would.
export async function listeningPort() {
  const server = createServer((socket) => socket.destroy());
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { port: server.address().port, close: () => new Promise((done) => server.close(done)) };
}

// A bridge started with `args` (outside addresses it does not name go to a closed port), its home
// filled by `prepare(home)`, and a page on it whose storage holds `storage` (key -> text) from
// the start; both end afterwards and the page must not throw.
export async function withBridgePage(browser, body, { prepare = null, args = [], storage = null } = {}) {
  const bridge = await startBridge(args);
  if (prepare) await prepare(bridge.home);
  const { page, context, commands, errors } = await openPage(browser, bridge, { storage });
  try {
    await body({ page, bridge, commands });
    assert.deepEqual(errors, [], 'the page threw');
  } finally {
    await context.close();
    await bridge.stop();
  }
}

// The kind of a message slot: 'ok', 'err' or '' (neutral).
export async function slotKind(page, selector) {
  const cls = await page.getAttribute(selector, 'class');
  return /\bok\b/.test(cls) ? 'ok' : /\berr\b/.test(cls) ? 'err' : '';
}

// Waits until the text of the element `id` matches `pattern`.
export function waitText(page, id, pattern, timeout = 15000) {
  return page.waitForFunction(([slot, source]) => new RegExp(source).test(document.getElementById(slot).textContent),
    [id, pattern.source], { timeout });
}

// Holds every call of the command `name` on its way to the back end until the returned function
// is called, so that what a page shows while it waits can be seen on a machine of any speed.
export async function holdCommand(page, name) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/invoke/' + name, async (route) => {
    await held;
    await route.fallback();
  });
  return release;
}
