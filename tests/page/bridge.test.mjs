// The test bridge's own interface, driven over HTTP without a browser.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { bridgePath, linkOpener, startBridge } from './harness.mjs';

let bridge;
before(async () => { bridge = await startBridge(); });
after(async () => { await bridge.stop(); });

// Every request carries the run's secret, as the page's browser does after the start address.
const get = (path) => fetch(new URL(path, bridge.url), { headers: bridge.auth });
const post = (path, body, headers = {}) =>
  fetch(new URL(path, bridge.url), { method: 'POST', body, headers: { ...bridge.auth, ...headers } });

// A raw request, so that the Host header can be anyone's.
const raw = (path, method, headers, body = '') => new Promise((resolve, reject) => {
  const req = request(new URL(path, bridge.url), { method, headers }, (res) => {
    res.resume();
    res.on('end', () => resolve(res.statusCode));
  });
  req.on('error', reject);
  req.end(body);
});

test('prints its address first and answers commands as JSON, errors as JSON strings', async () => {
  assert.match(bridge.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  for (const body of ['', '{}', '{"extra": 1}']) {
    const response = await post('invoke/status', body);
    assert.equal(response.status, 200);
    assert.match(response.headers.get('content-type'), /^application\/json/);
    assert.deepEqual((await response.json()).map((tool) => tool.target), ['claude', 'codex']);
  }
  const unknown = await post('invoke/no_such_command', '');
  assert.equal(unknown.status, 400);
  assert.match(unknown.headers.get('content-type'), /^application\/json/);
  assert.equal(await unknown.json(), 'Command no_such_command not found');
  // The name is taken exactly as sent, after URL decoding.
  const spaced = await post('invoke/monitor_status%20', '');
  assert.equal(await spaced.json(), 'Command monitor_status  not found');
});

test('the link opener records instead of starting, and refuses other schemes', async () => {
  const ok = await post('open', JSON.stringify({ url: 'tel:+861234' }));
  assert.equal(ok.status, 200);
  assert.equal(await ok.json(), null);
  const refused = await post('open', JSON.stringify({ url: 'file:///etc/passwd' }));
  assert.equal(refused.status, 400);
  assert.equal(await refused.json(), '不能打开这个地址：file:///etc/passwd');
  assert.deepEqual(bridge.spawns(), [{ argv: [linkOpener, 'tel:+861234'] }]);
});

test('calls from another origin are refused', async () => {
  const response = await post('invoke/status', '', { Origin: 'http://127.0.0.1:1' });
  assert.equal(response.status, 403);
});

test('without the secret, or under another host name, nothing is served or run', async () => {
  const port = new URL(bridge.url).port;
  const before = bridge.spawns();
  const link = JSON.stringify({ url: 'https://kovra.example/' });
  const choices = JSON.stringify({ 'kovra-tone': 'light' });
  for (const [path, method, body] of [['invoke/status', 'POST', ''], ['open', 'POST', link], ['events', 'GET', ''],
    ['.kovra/choices', 'POST', choices]]) {
    assert.equal(await raw(path, method, {}, body), 403, path);
    assert.equal(await raw(path, method, { 'X-Kovra-Key': '0'.repeat(64) }, body), 403, path);
    assert.equal(await raw(path, method, { Cookie: 'kovra_page_key=' + bridge.secret }, body), 403, path);
    assert.equal(await raw(path, method, { ...bridge.auth, Host: 'rebound.example:' + port }, body), 403, path);
    assert.equal(await raw(path, method, { ...bridge.auth, Origin: 'http://rebound.example:' + port }, body), 403, path);
  }
  // The page's files hold nothing secret, but only under the server's own name.
  assert.equal(await raw('', 'GET', {}), 200);
  assert.equal(await raw('', 'GET', { Host: 'rebound.example:' + port }), 403);
  assert.deepEqual(bridge.spawns(), before);
});

test('the start address carries the secret only in its fragment, and nothing sets a cookie', async () => {
  const start = new URL(bridge.startUrl);
  assert.equal(start.search, '');
  assert.match(start.hash, /^#key=[0-9a-f]{64}$/);
  const page = await fetch(bridge.startUrl, { redirect: 'manual' });
  assert.equal(page.status, 200);
  assert.equal(page.headers.get('set-cookie'), null);
  assert.equal(page.headers.get('referrer-policy'), 'no-referrer');
  assert.ok(!(await page.text()).includes(bridge.secret));
});

test('serves the page with its policy and the script object first', async () => {
  const page = await get(bridge.url);
  assert.equal(page.status, 200);
  assert.equal(page.headers.get('content-security-policy'),
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'");
  const html = await page.text();
  const api = html.indexOf('<script src="/.kovra/page_api.js"></script>');
  const scripts = Array.from(html.matchAll(/<script src="([a-z_]+\.js)">/g), (m) => [m.index, m[1]]);
  assert.ok(scripts.length > 1);
  assert.equal(scripts[0][1], 'frame.js');
  assert.ok(api > 0 && scripts.every(([at]) => api < at));
  const script = await get('.kovra/page_api.js');
  assert.match(await script.text(), /__KOVRA__/);
  for (const [path, status] of [['style.css', 200], ['logo.svg', 200], ['nope.js', 404], ['app.js', 404], ['../CMakeLists.txt', 404]]) {
    assert.equal((await get(path)).status, status, path);
  }
  // Every script the page loads is served, as a script, under the page's policy.
  for (const [, name] of scripts) {
    const response = await get(name);
    assert.equal(response.status, 200, name);
    assert.equal(response.headers.get('content-type'), 'text/javascript; charset=utf-8', name);
    assert.match(response.headers.get('content-security-policy'), /^default-src 'self';/, name);
  }
});

test('the event stream is server-sent events and opens with a comment and the count so far', async () => {
  const opening = await new Promise((resolve, reject) => {
    const req = request(new URL('events', bridge.url), { headers: bridge.auth }, (res) => {
      assert.equal(res.headers['content-type'], 'text/event-stream');
      let text = '';
      res.on('data', (chunk) => {
        text += String(chunk);
        if (text.includes('data: {}\n\n')) { resolve(text); req.destroy(); }
      });
    });
    req.on('error', reject);
    req.end();
  });
  assert.match(opening, /^: ready\n\nid: \d+\ndata: \{\}\n\n$/);
});

test('bad options end with status 2', () => {
  for (const args of [['--port', 'x'], ['--nope', '1'], ['--home'],
    ['--monitor-ip', 'a', '--monitor-ip', 'b', '--monitor-ip', 'c', '--monitor-ip', 'd', '--monitor-ip', 'e', '--monitor-ip', 'f']]) {
    const run = spawnSync(bridgePath(), args, { encoding: 'utf8', timeout: 60000 });
    assert.equal(run.status, 2, args.join(' '));
    assert.match(run.stderr, /usage: kovra-bridge/);
  }
});

test('an import and a restore through the bridge give back the original files byte for byte', async () => {
  const own = await startBridge();
  try {
    // Files as a Windows editor leaves them: a byte-order mark, CRLF lines, Chinese text, no
    // final line break.
    const originals = {
      '.claude/settings.json': '\uFEFF{\r\n  "env": {\r\n    "ANTHROPIC_BASE_URL": "https://旧.example"\r\n  },\r\n  "theme": "dark"\r\n}',
      '.codex/config.toml': '# 我的设置\r\nmodel = "o3"\r\n\r\n[profiles.work]\r\nmodel = "gpt-4.1"',
      '.codex/auth.json': '{"OPENAI_API_KEY": "sk-old-0000"}\n',
    };
    const path = (rel) => join(own.home, ...rel.split('/'));
    for (const [rel, text] of Object.entries(originals)) {
      mkdirSync(dirname(path(rel)), { recursive: true });
      writeFileSync(path(rel), text);
    }
    const invoke = async (name, args) => {
      const response = await fetch(new URL('invoke/' + name, own.url),
        { method: 'POST', body: JSON.stringify(args), headers: own.auth });
      const body = await response.json();
      assert.equal(response.status, 200, name + ': ' + JSON.stringify(body));
      return body;
    };
    await invoke('import_config', {
      req: {
        key: 'sk-new-aaaabbbbcccc1234', claude_model: 'claude-sonnet-4-5', codex_model: 'gpt-5',
        models: ['claude-sonnet-4-5', 'gpt-5'],
        provider: { name: '中转', claude_base: 'http://127.0.0.1:9', codex_base: 'http://127.0.0.1:9/v1' },
      },
    });
    for (const rel of Object.keys(originals)) {
      assert.notEqual(readFileSync(path(rel), 'utf8'), originals[rel], rel + ' was not imported into');
    }
    await invoke('restore_config', { target: 'claude' });
    await invoke('restore_config', { target: 'codex' });
    for (const [rel, text] of Object.entries(originals)) {
      assert.deepEqual(readFileSync(path(rel)), Buffer.from(text, 'utf8'), rel);
    }
  } finally {
    await own.stop();
  }
});
