// The start sequence with empty and stored storage, and the tone switch.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { browserPerFile, currentRail, focusedHeading, startBridge, visibleViews } from './harness.mjs';

const files = browserPerFile();
const { withPage } = files;

describe('start', () => {
  test('first start with empty storage: dark tone, Codex mode, home view, CONNECT', async () => {
    // The two loaders' commands are refused on the way to the bridge, so their slots show the
    // refusal whatever the back end would have answered.
    const prepare = (context) => context.route(/\/invoke\/(list_fixes|status)$/, (route) =>
      route.fulfill({ status: 400, contentType: 'application/json',
        body: JSON.stringify('拒绝 ' + new URL(route.request().url()).pathname.slice('/invoke/'.length)) }));
    await withPage({ prepare }, async ({ page, commands }) => {
      const root = await page.evaluate(() => [document.documentElement.dataset.tone, document.documentElement.dataset.mode]);
      assert.deepEqual(root, ['dark', 'codex']);
      assert.equal(await page.textContent('#modeName'), 'CONNECT');
      assert.deepEqual(await visibleViews(page), ['home']);
      assert.deepEqual(await currentRail(page), ['home']);
      assert.equal(await page.$$eval('input[name="client"]:checked', (r) => r.length), 0);
      assert.equal(await page.isVisible('#toneBtn .moon'), true);
      assert.equal(await page.isVisible('#toneBtn .sun'), false);
      assert.equal(await page.isVisible('#bar'), false);
      assert.deepEqual(await focusedHeading(page), ['home', '一键检测']);
      // The tone is stored at start; no client is.
      assert.deepEqual(await page.evaluate(() => [localStorage.getItem('kovra-tone'), localStorage.getItem('kovra-client')]),
        ['dark', null]);
      // The four start commands go out in this order; the home loader's rejection reaches its
      // slot as the back end's text, unchanged, and the record list shows its empty row.
      await page.waitForFunction(() => document.getElementById('fxMsg').textContent !== '');
      assert.deepEqual(commands.slice(0, 4), ['list_fixes', 'status', 'account_me', 'list_providers']);
      assert.equal(await page.textContent('#fxMsg'), '拒绝 list_fixes');
      assert.match(await page.getAttribute('#fxMsg', 'class'), /\berr\b/);
      assert.equal(await page.textContent('#fixList'), '还没有做过一键修复。');
      // The status refresh's rejection goes to the wizard's slot.
      await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
      assert.equal(await page.textContent('#msg'), '拒绝 status');
    });
  });

  test('a stored client of "claude" gives Claude mode before the first frame', async () => {
    const probe = () => {
      // Registered before any of the page's own script: every frame until the page has
      // loaded records whether the page was visible and in which mode.
      window.__frames = [];
      const record = () => {
        const body = document.body;
        window.__frames.push([body ? getComputedStyle(body).visibility : 'none', document.documentElement.dataset.mode]);
        if (document.readyState !== 'complete' || window.__frames.length < 3) requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
    };
    const bridge = await startBridge();
    const origin = bridge.url.replace(/\/$/, '');
    const context = await files.browser().newContext({
      storageState: { cookies: [], origins: [{ origin, localStorage: [{ name: 'kovra-client', value: 'claude' }] }] },
    });
    try {
      await context.addInitScript(probe);
      const page = await context.newPage();
      await page.goto(bridge.startUrl);
      await page.waitForLoadState('load');
      const frames = await page.evaluate(() => window.__frames);
      const shown = frames.filter(([visibility]) => visibility === 'visible');
      assert.ok(shown.length > 0, JSON.stringify(frames));
      assert.deepEqual(shown.filter(([, mode]) => mode !== 'claude'), [], JSON.stringify(frames));
      assert.equal(await page.isChecked('input[name="client"][value="claude"]'), true);
      assert.equal(await page.textContent('#chipClient'), 'Claude Code');
      // The mode name follows the client only inside the import view.
      assert.equal(await page.textContent('#modeName'), 'CONNECT');
      await page.click('.nav[data-go="import"]');
      assert.equal(await page.textContent('#modeName'), 'CLAUDE CODE');
    } finally {
      await context.close();
      await bridge.stop();
    }
  });

  test('stored values that are not a tone or a client', async () => {
    const cases = [
      { storage: { 'kovra-client': 'Claude', 'kovra-tone': 'light' }, mode: 'codex', tone: 'light', checked: 0 },
      { storage: { 'kovra-client': 'codex', 'kovra-tone': 'sepia' }, mode: 'codex', tone: 'sepia', checked: 1 },
    ];
    for (const c of cases) {
      await withPage({ storage: c.storage }, async ({ page }) => {
        assert.equal(await page.getAttribute('html', 'data-mode'), c.mode);
        assert.equal(await page.getAttribute('html', 'data-tone'), c.tone);
        assert.equal(await page.$$eval('input[name="client"]:checked', (r) => r.length), c.checked);
        // Any tone other than "dark" draws the light look and the sun icon.
        const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(background, 'rgb(255, 255, 255)');
        assert.equal(await page.isVisible('#toneBtn .sun'), true);
      });
    }
  });
});

describe('tone', () => {
  test('the tone button switches, stores and survives a reload', async () => {
    await withPage({}, async ({ page }) => {
      await page.click('#toneBtn');
      assert.equal(await page.getAttribute('html', 'data-tone'), 'light');
      assert.equal(await page.isVisible('#toneBtn .sun'), true);
      assert.equal(await page.evaluate(() => localStorage.getItem('kovra-tone')), 'light');
      await page.reload();
      assert.equal(await page.getAttribute('html', 'data-tone'), 'light');
      await page.click('#toneBtn');
      assert.equal(await page.getAttribute('html', 'data-tone'), 'dark');
      assert.equal(await page.evaluate(() => localStorage.getItem('kovra-tone')), 'dark');
    });
  });

  test('the four colour sets', async () => {
    const cases = [
      ['codex', 'dark', 'rgb(10, 10, 10)', 'rgb(245, 245, 245)'],
      ['codex', 'light', 'rgb(255, 255, 255)', 'rgb(10, 10, 10)'],
      ['claude', 'dark', 'rgb(25, 19, 14)', 'rgb(240, 138, 71)'],
      ['claude', 'light', 'rgb(251, 245, 236)', 'rgb(232, 115, 44)'],
    ];
    await withPage({}, async ({ page }) => {
      for (const [mode, tone, background, accent] of cases) {
        const seen = await page.evaluate(([m, t]) => {
          document.documentElement.dataset.mode = m;
          document.documentElement.dataset.tone = t;
          const probe = document.createElement('span');
          probe.style.color = 'var(--accent)';
          document.body.append(probe);
          const colours = [getComputedStyle(document.body).backgroundColor, getComputedStyle(probe).color];
          probe.remove();
          return colours;
        }, [mode, tone]);
        assert.deepEqual(seen, [background, accent], mode + ' ' + tone);
      }
    });
  });
});
