// The page server of a running kovra.exe as a browser and as strangers see it, for
// tests/windows/page-server-test:
//
//   node tests/windows/page-tool.mjs tone START_URL [toggle]
//       loads the page in Linux Chromium (a fresh profile: no storage of its own), switches the
//       tone when asked (and waits until the program has kept it), and prints the tone shown;
//   node tests/windows/page-tool.mjs attack START_URL PID
//       a short form of every attack a local program can make (a Range of thousands of ranges,
//       endless header lines, a huge announced body, slow strangers beyond the cap, 70 unread
//       event streams); after each the page's call must answer, and the resident memory of PID
//       stay under 400 MB. Exits non-zero with a message otherwise.
import assert from 'node:assert/strict';
import { launchBrowser, rawConnection, residentMb } from '../page/harness.mjs';

const [mode, startUrl, extra] = process.argv.slice(2);
const start = new URL(startUrl);
const port = Number(start.port);
const secret = start.hash.replace(/^#key=/, '');
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function tone() {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(startUrl);
    await page.waitForFunction(() => document.documentElement.hasAttribute('data-ready'), null, { timeout: 30000 });
    if (extra === 'toggle') {
      const kept = page.waitForResponse((r) => r.url().endsWith('/.kovra/choices') && r.status() === 200);
      await page.click('#toneBtn');
      await kept;
    }
    if (errors.length) throw new Error('the page threw: ' + errors.join('; '));
    console.log(await page.evaluate(() => document.documentElement.dataset.tone));
  } finally {
    await browser.close();
  }
}

async function pageCall(what) {
  const response = await fetch(`http://127.0.0.1:${port}/invoke/status`, {
    method: 'POST', body: '', headers: { 'X-Kovra-Key': secret }, signal: AbortSignal.timeout(20000),
  }).catch((e) => assert.fail(`after ${what}: the page's call failed: ${e}`));
  assert.equal(response.status, 200, `after ${what}`);
  await response.json();
}

const raw = () => rawConnection(port);
const head = (lines) => lines.join('\r\n') + '\r\n\r\n';
const host = `Host: 127.0.0.1:${port}`;

async function attack(pid) {
  const checkMemory = (what) => {
    const mb = residentMb(pid);
    if (mb !== null) assert.ok(mb < 400, `after ${what}: ${mb} MB`);
  };
  await pageCall('nothing');

  const ranges = 'Range: bytes=0-0' + ',0-0'.repeat(2020);
  for (let i = 0; i < 64; i++) {
    const client = raw();
    await client.opened;
    client.socket.write(head(['GET / HTTP/1.1', host, ranges, 'Connection: close']));
    await client.closed;
    assert.match(client.text(), /^HTTP\/1\.1 200 /, 'a Range request');
  }
  await pageCall('64 requests with thousands of ranges');

  const chunk = 'a'.repeat(64 * 1024);
  const floods = Array.from({ length: 24 }, () => raw());
  await Promise.all(floods.map(async (client, i) => {
    await client.opened;
    client.socket.write(i % 2 === 0 ? `GET / HTTP/1.1\r\n${host}\r\nX-A: `
      : head(['POST /open HTTP/1.1', host, 'Content-Length: 200000000']));
    for (let n = 0; n < 16 && !client.socket.destroyed; n++) {
      if (!client.socket.write(chunk)) await Promise.race([sleep(50), client.closed]);
    }
    await client.closed;
  }));
  await pageCall('24 endless header lines and huge bodies');
  checkMemory('24 endless header lines and huge bodies');

  const slow = Array.from({ length: 300 }, () => raw());
  await Promise.all(slow.map((s) => s.opened));
  for (const s of slow) s.socket.write('GET / HTTP/1.1\r\nX-A: ');
  const drip = setInterval(() => { for (const s of slow) if (!s.socket.destroyed) s.socket.write('a'); }, 1000);
  const streams = Array.from({ length: 70 }, () => raw());
  try {
    for (const stream of streams) {
      await stream.opened;
      stream.socket.pause();
      stream.socket.write(head(['GET /events HTTP/1.1', host, `X-Kovra-Key: ${secret}`]));
    }
    await sleep(2000);
    await pageCall('300 slow strangers and 70 unread event streams');
  } finally {
    clearInterval(drip);
    for (const s of [...slow, ...streams]) s.socket.destroy();
  }
  checkMemory('300 slow strangers and 70 unread event streams');
  console.log('every attack survived');
}

if (mode === 'tone') await tone();
else if (mode === 'attack') await attack(Number(extra));
else throw new Error('usage: page-tool.mjs tone|attack START_URL ...');
