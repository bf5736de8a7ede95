// The content security policy, text-only insertion, and the page's script object.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { browserPerFile, linkOpener } from './harness.mjs';

const { withPage } = browserPerFile();

describe('security', () => {
  test('the policy refuses inline script, evaluation and other origins; data: images load', async () => {
    await withPage({}, async ({ page }) => {
      const outcome = await page.evaluate(async () => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const inline = document.createElement('script');
        inline.textContent = 'window.__inlineRan = true;';
        document.body.append(inline);
        // Text run as code: a string timer and an inline event handler. (The test's own
        // evaluation runs outside the page's policy, so eval() cannot be probed from here.)
        setTimeout('window.__timerRan = true', 0);
        const handler = document.createElement('button');
        handler.setAttribute('onclick', 'window.__handlerRan = true');
        document.body.append(handler);
        handler.click();
        handler.remove();
        const image = new Image();
        const loaded = await new Promise((done) => {
          image.onload = () => done(true);
          image.onerror = () => done(false);
          image.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
        });
        let fetched = true;
        try {
          await fetch('http://127.0.0.2:9/');
        } catch (e) {
          fetched = false;
        }
        await new Promise((done) => setTimeout(done, 50));
        const evaluated = window.__timerRan === true || window.__handlerRan === true;
        return { inlineRan: window.__inlineRan === true, evaluated, loaded, fetched, violations };
      });
      assert.equal(outcome.inlineRan, false);
      assert.equal(outcome.evaluated, false);
      assert.equal(outcome.loaded, true);
      assert.equal(outcome.fetched, false);
      for (const directive of ['script-src-elem', 'script-src', 'script-src-attr', 'connect-src']) {
        assert.ok(outcome.violations.includes(directive), directive + ' in ' + outcome.violations.join());
      }
    });
  });

  test('replies are inserted as text, never as markup', async () => {
    await withPage({}, async ({ page }) => {
      const markup = '<img src=x onerror="window.__injected=1">';
      await page.evaluate((m) => window.__KOVRA__.invoke(m).catch((e) => note('fxMsg', e, 'err')), markup);
      assert.equal(await page.textContent('#fxMsg'), 'Command ' + markup + ' not found');
      assert.equal(await page.$$eval('#fxMsg *', (n) => n.length), 0);
      assert.equal(await page.evaluate(() => window.__injected), undefined);
    });
  });
});

describe('script object', () => {
  test('commands: unknown names and the dispatcher\'s own rejections come back as text', async () => {
    await withPage({}, async ({ page }) => {
      const results = await page.evaluate(async () => {
        const settle = (p) => p.then((v) => ['ok', v], (e) => ['err', e]);
        return Promise.all([
          settle(window.__KOVRA__.invoke('Monitor_status')),
          settle(window.__KOVRA__.invoke('monitor_status ')),
          settle(window.__KOVRA__.invoke('monitor_interval', {})),
          settle(window.__KOVRA__.invoke('monitor_interval', { interval: '60' })),
        ]);
      });
      assert.deepEqual(results, [
        ['err', 'Command Monitor_status not found'],
        ['err', 'Command monitor_status  not found'],
        ['err', 'invalid args `interval` for command `monitor_interval`: command monitor_interval missing required key interval'],
        ['err', 'invalid args `interval` for command `monitor_interval`: invalid type: string "60", expected u64'],
      ]);
    });
  });

  test('the link opener hands http(s), mailto and tel to the system, and nothing else', async () => {
    await withPage({}, async ({ page, bridge }) => {
      await page.click('.tools [data-go="install"]');
      await page.click('#codexSite');
      await page.waitForTimeout(300);
      const results = await page.evaluate(async () => {
        const settle = (p) => p.then(() => 'ok', (e) => e);
        const urls = ['javascript:alert(1)', 'file:///etc/passwd', 'mailto:help@kovra.example', 'http://', 'https://a b'];
        const out = [];
        for (const url of urls) out.push(await settle(window.__KOVRA__.openUrl(url)));
        return out;
      });
      assert.deepEqual(results, [
        '不能打开这个地址：javascript:alert(1)', '不能打开这个地址：file:///etc/passwd', 'ok',
        '不能打开这个地址：http://', '不能打开这个地址：https://a b',
      ]);
      assert.deepEqual(bridge.spawns(), [
        { argv: [linkOpener, 'https://openai.com/codex/'] },
        { argv: [linkOpener, 'mailto:help@kovra.example'] },
      ]);
    });
  });
});
