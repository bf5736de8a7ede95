// The page's origin and its secret in a real browser: the choices survive a new start (on the
// same port, and on another when that one is taken), only the page gets them, and the secret
// never goes to another server on 127.0.0.1.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { browserPerFile, startBridge } from './harness.mjs';

const files = browserPerFile();

async function loaded(context, bridge) {
  const page = await context.newPage();
  await page.goto(bridge.startUrl);
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-ready'));
  return page;
}

const tone = (page) => page.evaluate(() => document.documentElement.dataset.tone);

// A server on another port of 127.0.0.1 that records the headers of every request to it.
async function recorder() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push({ url: req.url, headers: req.headers });
    res.end('ok');
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { seen, port: server.address().port, close: () => new Promise((done) => server.close(done)) };
}

// A listener of another program on `port`. Under Wine the port of a bridge that has just ended
// is let go a moment after its process, so a refused bind is tried again for a while.
async function holdPort(port) {
  for (let attempt = 0; ; attempt++) {
    const server = createServer(() => {});
    try {
      await new Promise((done, fail) => {
        server.once('error', fail);
        server.listen(port, '127.0.0.1', done);
      });
      return server;
    } catch (error) {
      if (error.code !== 'EADDRINUSE' || attempt >= 100) throw error;
      await new Promise((done) => setTimeout(done, 100));
    }
  }
}

// The tone the program keeps in the home's data folder, once it reads `want` (the page hands its
// choices over in the background) or after ten seconds.
async function keptTone(home, want) {
  const kept = join(home, '.kovra', 'page-choices.json');
  const read = () => (existsSync(kept) ? JSON.parse(readFileSync(kept, 'utf8'))['kovra-tone'] : undefined);
  for (let i = 0; i < 200 && read() !== want; i++) await new Promise((done) => setTimeout(done, 50));
  return read();
}

test('the tone is kept across starts, also when the last port is taken by another program', async () => {
  const home = mkdtempSync(join(tmpdir(), 'kovra-origin-'));
  // One browser profile throughout, as Edge keeps one: its storage holds each origin's.
  const context = await files.browser().newContext();
  let holder = null;
  try {
    const first = await startBridge([], { home });
    let firstPort;
    try {
      firstPort = new URL(first.url).port;
      const page = await loaded(context, first);
      assert.equal(await tone(page), 'dark');
      await page.click('#toneBtn');
      assert.equal(await tone(page), 'light');
      assert.equal(await keptTone(home, 'light'), 'light');
      await page.close();
    } finally {
      await first.stop();
    }

    const second = await startBridge([], { home });
    try {
      assert.equal(new URL(second.url).port, firstPort, 'the last port was free and not taken again');
      const page = await loaded(context, second);
      assert.equal(await tone(page), 'light');
      await page.close();
    } finally {
      await second.stop();
    }

    // Another program on that port: a new origin, whose storage has never seen the tone.
    holder = await holdPort(Number(firstPort));
    const third = await startBridge([], { home });
    try {
      assert.notEqual(new URL(third.url).port, firstPort);
      const page = await loaded(context, third);
      assert.equal(await tone(page), 'light');
      // A choice made here is kept for the next start as well.
      await page.click('#toneBtn');
      assert.equal(await tone(page), 'dark');
      assert.equal(await keptTone(home, 'dark'), 'dark');
      await page.close();
    } finally {
      await third.stop();
    }
    const fourth = await startBridge([], { home });
    try {
      const page = await loaded(context, fourth);
      assert.equal(await tone(page), 'dark');
      await page.close();
    } finally {
      await fourth.stop();
    }
  } finally {
    if (holder) await new Promise((done) => holder.close(done));
    await context.close();
    rmSync(home, { recursive: true, force: true });
  }
});

test('a choice the program has not received yet is not undone by a reload', async () => {
  const home = mkdtempSync(join(tmpdir(), 'kovra-origin-'));
  const context = await files.browser().newContext();
  const bridge = await startBridge([], { home });
  try {
    const page = await loaded(context, bridge);
    await page.click('#toneBtn');
    assert.equal(await keptTone(home, 'light'), 'light');
    // The next change does not reach the program before the page reloads (a reload right after
    // the click, the program busy): what it kept is older than what the page holds.
    let held = 0;
    await page.route('**/.kovra/choices', (route) => {
      held += 1;
      return route.abort();
    });
    await page.click('#toneBtn');
    assert.equal(await tone(page), 'dark');
    for (let i = 0; i < 100 && held === 0; i++) await new Promise((done) => setTimeout(done, 50));
    assert.ok(held > 0, 'the change was handed over');
    await page.unroute('**/.kovra/choices');
    await page.reload();
    await page.waitForFunction(() => document.documentElement.hasAttribute('data-ready'));
    assert.equal(await tone(page), 'dark');
    // The page hands its newer choice over again.
    assert.equal(await keptTone(home, 'dark'), 'dark');
    await page.close();
  } finally {
    await bridge.stop();
    await context.close();
    rmSync(home, { recursive: true, force: true });
  }
});

// A home whose data folder keeps the choices of an earlier start.
function homeKeeping(choices) {
  const home = mkdtempSync(join(tmpdir(), 'kovra-origin-'));
  mkdirSync(join(home, '.kovra'));
  writeFileSync(join(home, '.kovra', 'page-choices.json'), JSON.stringify(choices));
  return home;
}

test('a stranger learns nothing of the kept choices; the page starts in them without a wrong look first', async () => {
  const kept = { 'kovra-tone': 'light', 'kovra-client': 'claude', 'kovra-model-codex': 'gpt-5-secret-model', 'kovra-choices-rev': '4' };
  const home = homeKeeping(kept);
  const bridge = await startBridge([], { home });
  const origin = bridge.url.replace(/\/$/, '');
  // A web page on another local port that pulls the page's script object and the choices in
  // with script tags (no Origin is sent for those), and watches for anything they leave behind.
  const other = createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><script>
      window.leaked = [];
      Object.defineProperty(window, '__KOVRA_SAVED__', { configurable: true, set(v) { leaked.push(JSON.stringify(v)); } });
      window.loads = {};
    </script>
    <script src="${origin}/.kovra/page_api.js" onload="loads.api='load'" onerror="loads.api='error'"></script>
    <script src="${origin}/.kovra/choices" onload="loads.choices='load'" onerror="loads.choices='error'"></script>`);
  });
  await new Promise((done) => other.listen(0, '127.0.0.1', done));
  const context = await files.browser().newContext();
  try {
    const visit = await context.newPage();
    await visit.goto(`http://127.0.0.1:${other.address().port}/`);
    await visit.waitForFunction(() => loads.api && loads.choices);
    const seen = await visit.evaluate(() => ({ leaked, loads, storage: JSON.stringify(localStorage) }));
    assert.deepEqual(seen.leaked, []);
    assert.deepEqual(seen.loads, { api: 'load', choices: 'error' });
    assert.ok(!seen.storage.includes('gpt-5-secret-model'), seen.storage);
    // A plain request: the public script is the same with and without the secret and holds none
    // of the choices; the choices themselves need the secret.
    const plain = await (await fetch(origin + '/.kovra/page_api.js')).text();
    assert.equal(plain, await (await fetch(origin + '/.kovra/page_api.js', { headers: bridge.auth })).text());
    assert.ok(!plain.includes('gpt-5-secret-model'));
    assert.equal((await fetch(origin + '/.kovra/choices')).status, 403);
    assert.deepEqual(await (await fetch(origin + '/.kovra/choices', { headers: bridge.auth })).json(), kept);

    // The page (a fresh profile: this origin's storage is empty) gets them before it draws,
    // also when the program is slow to answer: its script sets the kept tone first, never the
    // default one first.
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.tonesSet = [];
      new MutationObserver((records) => {
        for (const record of records) tonesSet.push(record.target.dataset.tone);
      }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-tone'] });
    });
    await page.route('**/.kovra/choices', async (route) => {
      await new Promise((done) => setTimeout(done, 300));
      await route.continue();
    });
    await page.goto(bridge.startUrl);
    await page.waitForFunction(() => document.documentElement.hasAttribute('data-ready'));
    assert.deepEqual(await page.evaluate(() => [tonesSet[0], document.documentElement.dataset.mode]), ['light', 'claude']);
    assert.equal(await page.evaluate(() => localStorage.getItem('kovra-model-codex')), 'gpt-5-secret-model');
  } finally {
    await context.close();
    await new Promise((done) => other.close(done));
    await bridge.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('a hand-over the program fails to keep is tried again later, without another change', async () => {
  const home = mkdtempSync(join(tmpdir(), 'kovra-origin-'));
  const context = await files.browser().newContext();
  const bridge = await startBridge([], { home });
  try {
    const page = await loaded(context, bridge);
    // The page's first hand-over (its tone as it starts) has been kept; then a folder takes the
    // file's place, and the program answers the next hand-over with 500.
    assert.equal(await keptTone(home, 'dark'), 'dark');
    const place = join(home, '.kovra', 'page-choices.json');
    rmSync(place);
    mkdirSync(place);
    const failed = [];
    page.on('response', (response) => {
      if (response.url().endsWith('/.kovra/choices') && response.request().method() === 'POST' && response.status() === 500) {
        failed.push(Date.now());
      }
    });
    await page.click('#toneBtn');
    for (let i = 0; i < 200 && failed.length < 2; i++) await new Promise((done) => setTimeout(done, 50));
    // Tried again after a pause, not at once over and over.
    assert.equal(failed.length, 2, 'the failed hand-over was not tried again');
    assert.ok(failed[1] - failed[0] >= 500, `tried again after ${failed[1] - failed[0]} ms`);
    rmSync(place, { recursive: true });
    assert.equal(await keptTone(home, 'light'), 'light');
    assert.ok(failed.length <= 3, `${failed.length} failed hand-overs`);
    await page.close();
  } finally {
    await bridge.stop();
    await context.close();
    rmSync(home, { recursive: true, force: true });
  }
});

test('after the page has loaded, the browser sends no secret to another local server', async () => {
  const other = await recorder();
  const bridge = await startBridge();
  const context = await files.browser().newContext();
  try {
    const page = await loaded(context, bridge);
    await page.waitForFunction(() => document.querySelector('#fixList li') !== null);
    // The secret has left the address bar and is no cookie of any kind.
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(await page.evaluate(() => document.cookie), '');
    assert.deepEqual(await context.cookies(), []);
    // The same browser visits another server on 127.0.0.1 and localhost, in a tab and from
    // the page (a link it opens in a new tab of the same browser).
    const visit = await context.newPage();
    await visit.goto(`http://127.0.0.1:${other.port}/visit`);
    await visit.goto(`http://localhost:${other.port}/again`);
    await page.evaluate((port) => { window.open(`http://127.0.0.1:${port}/opened`); }, other.port);
    for (let i = 0; i < 100 && other.seen.length < 3; i++) await new Promise((done) => setTimeout(done, 50));
    assert.ok(other.seen.length >= 3, JSON.stringify(other.seen.map((r) => r.url)));
    for (const request of other.seen) {
      const text = JSON.stringify(request.headers);
      assert.ok(!text.includes(bridge.secret), request.url + ': ' + text);
      assert.equal(request.headers.cookie, undefined, request.url);
    }
    // The page itself still works: its calls carry the secret in their header.
    assert.deepEqual(await page.evaluate(() => window.__KOVRA__.invoke('status').then((s) => s.map((t) => t.target))),
      ['claude', 'codex']);
  } finally {
    await context.close();
    await bridge.stop();
    await other.close();
  }
});
