// What any program on the machine can send the page server, without the secret or with it:
// after each attack the bridge lives, its memory stays bounded, and the page's own call answers.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { rawConnection, residentMb as residentOf, startBridge } from './harness.mjs';

let bridge;
let port;
before(async () => {
  bridge = await startBridge();
  port = Number(new URL(bridge.url).port);
});
after(async () => { await bridge.stop(); });

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The page's own call, as the page sends it.
async function pageCall() {
  const response = await fetch(new URL('invoke/status', bridge.url), {
    method: 'POST', body: '', headers: bridge.auth, signal: AbortSignal.timeout(30000),
  });
  assert.equal(response.status, 200);
  assert.deepEqual((await response.json()).map((tool) => tool.target), ['claude', 'codex']);
}

const residentMb = () => residentOf(bridge.pid);
const raw = () => rawConnection(port);

const head = (lines) => lines.join('\r\n') + '\r\n\r\n';

test('a Range of thousands of ranges is never parsed, however often it comes', async () => {
  const ranges = 'bytes=0-0' + ',0-0'.repeat(2020);
  for (let round = 0; round < 100; round += 10) {
    const clients = Array.from({ length: 10 }, () => raw());
    for (const [i, client] of clients.entries()) {
      await client.opened;
      // Without the secret, and with it on a command.
      client.socket.write(i % 2 === 0
        ? head(['GET / HTTP/1.1', `Host: 127.0.0.1:${port}`, `Range: ${ranges}`, 'Connection: close'])
        : head(['POST /invoke/status HTTP/1.1', `Host: 127.0.0.1:${port}`, `X-Kovra-Key: ${bridge.secret}`,
          `Range: ${ranges}`, 'Content-Length: 0', 'Connection: close']));
    }
    for (const client of clients) {
      await client.closed;
      // The whole answer, never a part of it.
      assert.match(client.text(), /^HTTP\/1\.1 200 /);
      assert.doesNotMatch(client.text(), /Content-Range|multipart/i);
    }
  }
  await pageCall();
});

test('endless header lines and a huge announced body leave memory bounded', async () => {
  const before = residentMb();
  const clients = Array.from({ length: 24 }, () => raw());
  const chunk = 'a'.repeat(64 * 1024);
  await Promise.all(clients.map(async (client, i) => {
    await client.opened;
    if (i % 2 === 0) {
      // One header line without end, as fast as the server takes it.
      client.socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-A: `);
      for (let n = 0; n < 16 && !client.socket.destroyed; n++) {
        if (!client.socket.write(chunk)) await Promise.race([sleep(50), client.closed]);
      }
    } else {
      // A refused request announcing 200 MB, its "body" a request with the right secret.
      client.socket.write(head([`POST /open HTTP/1.1`, `Host: 127.0.0.1:${port}`, 'Content-Length: 200000000']));
      client.socket.write(head([`POST /open HTTP/1.1`, `Host: 127.0.0.1:${port}`, `X-Kovra-Key: ${bridge.secret}`,
        'Content-Length: 22']) + '{"url":"tel:+8612345"}');
      for (let n = 0; n < 8 && !client.socket.destroyed; n++) {
        if (!client.socket.write(chunk)) await Promise.race([sleep(50), client.closed]);
      }
    }
  }));
  for (const [i, client] of clients.entries()) {
    await client.closed;
    assert.match(client.text(), i % 2 === 0 ? /^HTTP\/1\.1 431 / : /^HTTP\/1\.1 413 /);
    assert.equal(client.text().split('HTTP/1.1 ').length, 2, client.text());
  }
  await pageCall();
  assert.deepEqual(bridge.spawns(), []);
  const after = residentMb();
  if (before !== null && after !== null) assert.ok(after - before < 100, `memory grew from ${before} to ${after} MB`);
});

test('slow strangers beyond the cap and 70 unread event streams leave the page answered', async () => {
  // 300 strangers, each sending a byte of a header now and then.
  const strangers = Array.from({ length: 300 }, () => raw());
  await Promise.all(strangers.map((s) => s.opened.catch(() => {})));
  for (const s of strangers) if (!s.socket.destroyed) s.socket.write('GET / HTTP/1.1\r\nX-A: ');
  const drip = setInterval(() => {
    for (const s of strangers) if (!s.socket.destroyed) s.socket.write('a');
  }, 1000);
  // 70 event streams with the secret whose reader never reads.
  const streams = Array.from({ length: 70 }, () => raw());
  try {
    for (const stream of streams) {
      await stream.opened;
      stream.socket.pause();
      stream.socket.write(head(['GET /events HTTP/1.1', `Host: 127.0.0.1:${port}`, `X-Kovra-Key: ${bridge.secret}`]));
    }
    for (let i = 0; i < 3; i++) {
      await pageCall();
      await sleep(500);
    }
    // The strangers are all cut off: the oldest at once by the cap, the rest at their deadline.
    await Promise.all(strangers.map((s) => s.closed));
    assert.ok(strangers.every((s) => s.text() === ''));
    await pageCall();
  } finally {
    clearInterval(drip);
    for (const s of [...strangers, ...streams]) s.socket.destroy();
  }
});

test('requests in one go are answered in order; a chunked body is refused', async () => {
  const touch = head(['POST /invoke/no_such_command HTTP/1.1', `Host: 127.0.0.1:${port}`, `X-Kovra-Key: ${bridge.secret}`,
    'Content-Length: 2']) + '{}';
  const page = raw();
  await page.opened;
  page.socket.write(touch + head(['GET /style.css HTTP/1.1', `Host: 127.0.0.1:${port}`]) + touch.replace('HTTP/1.1\r\n', 'HTTP/1.1\r\nConnection: close\r\n'));
  await page.closed;
  const statuses = Array.from(page.text().matchAll(/HTTP\/1\.1 (\d+) /g), (m) => m[1]);
  assert.deepEqual(statuses, ['400', '200', '400']);
  const chunked = raw();
  await chunked.opened;
  chunked.socket.write(head(['POST /invoke/status HTTP/1.1', `Host: 127.0.0.1:${port}`, `X-Kovra-Key: ${bridge.secret}`,
    'Transfer-Encoding: chunked']) + '0\r\n\r\n');
  await chunked.closed;
  assert.match(chunked.text(), /^HTTP\/1\.1 501 /);
});
