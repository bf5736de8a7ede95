// The other views in WebKitGTK and their main states: launch with its exit check and monitor,
// the import wizard from the client to the written files and back to the original files,
// one-click Chinese, proxy, diagnosis, install assistant and versions. Whatever each action writes
// into its message line or list is drawn on the screen.
import { describe, test } from 'node:test';
import { startFakeIp } from '../page/fake_ip.mjs';
import { startFakeService } from '../page/fake_service.mjs';
import { browserPerFile, withPage } from './session.mjs';

const env = browserPerFile();

const GPT_KEY = 'sk-gpt-aaaabbbbccccdddd9876';
const GOOD_EXIT = { ip: '203.0.113.5', location: '美国 加利福尼亚', asn: 'AS64500', org: 'Example Net', country: 'US' };

// Waits until the slot `selector` holds a text of the kind `kind` ('ok' or 'err'; null for
// either) other than `before`, and checks that it is drawn.
async function drawnOutcome(page, selector, kind, before = '') {
  await page.waitFor((s, k, old) => {
    const slot = document.querySelector(s);
    const text = slot.textContent.trim();
    return (k ? slot.classList.contains(k) : /\b(ok|err)\b/.test(slot.className)) && text !== '' && text !== old;
  }, [selector, kind, before], { message: `${selector} to show an outcome (${kind || 'any'})` });
  await page.assertPainted(selector);
}

describe('the other views in WebKitGTK', () => {
  test('launch: the exit check and the monitor', async () => {
    const ip = await startFakeIp(GOOD_EXIT);
    try {
      await withPage(env(), async (page) => {
        await page.show('launch');
        await page.waitText('#ipSum', /^出口正常，可以启动$/);
        await page.assertPainted('#ipSum');
        await page.assertPainted('#ipList li');
        await page.scrollTo('#monStartBtn');
        await page.click('#monStartBtn');
        await drawnOutcome(page, '#monMsg', 'ok');
        await page.click('#monStopBtn');
        await page.waitText('#monMsg', /^监测已停止$/);
        await page.assertPainted('#monMsg');
      }, { args: ip.bridgeArgs() });
    } finally {
      await ip.stop();
    }
  });

  test('import: a refused key, a whole Claude Code import and the restore', async () => {
    const service = await startFakeService([
      { email: 'user@b.co', password: 'pass word!', balance: 100, keys: [[GPT_KEY, 3]] },
    ]);
    try {
      await withPage(env(), async (page) => {
        await page.show('import');
        await page.click('label.client-card.claude');
        await page.waitFor(() => document.documentElement.dataset.mode === 'claude');
        await page.click('#next');
        await page.waitFor(() => !document.querySelector('.pane[data-pane="1"]').hidden);
        await page.fill('#key', 'sk-gpt aaaa');
        await page.click('#next');
        await drawnOutcome(page, '#msg', 'err');

        await page.fill('#key', GPT_KEY);
        await page.click('#next');
        await page.waitFor(() => !document.querySelector('.pane[data-pane="2"]').hidden &&
          document.querySelectorAll('#modelList li[data-model]').length > 0, [], { message: 'the model list' });
        await page.assertPainted('#modelList li[data-model]');
        await page.click('#next');
        await page.waitFor(() => !document.querySelector('.pane[data-pane="3"]').hidden);
        await page.click('#next');
        await page.waitFor(() => !document.getElementById('result').hidden, [], { message: 'the import result' });
        await page.assertPainted('#result .result-head');

        await page.click('#tabSaved');
        await page.waitFor(() => !document.getElementById('rdBtn').disabled &&
          document.querySelector('#rdList input:checked') !== null, [], { message: 'the saved choices' });
        await page.click('#rdBtn');
        await drawnOutcome(page, '#rdMsg', 'ok');
      }, { args: ['--service', service.origin] });
    } finally {
      await service.stop();
    }
  });

  test('one-click Chinese, proxy, diagnosis, install assistant and versions', async () => {
    await withPage(env(), async (page) => {
      await page.show('zh');
      await page.click('.view[data-view="zh"] details summary');
      await page.click('[data-zh="claude_chinese"]');
      // The row's own line, in view where the button was pressed.
      await drawnOutcome(page, 'li:has([data-zh="claude_chinese"]) .outcome', 'ok');

      await page.show('proxy');
      await page.waitFor(() => document.getElementById('pxInfo').children.length === 8);
      await page.fill('#pxUrl', '');
      await page.click('#pxBoth');
      await drawnOutcome(page, '#pxMsg', 'err');
      // The text before the click: the answer may be drawn before the click's own reply is back.
      const beforeClear = await page.text('#pxMsg');
      await page.click('#pxClear');
      await drawnOutcome(page, '#pxMsg', null, beforeClear);
      await page.scrollTo('#caBtn');
      await page.click('#caBtn');
      await drawnOutcome(page, '#caMsg', 'err');

      await page.show('diagnose');
      await page.fill('#dgText', 'stream disconnected before completion');
      await page.click('#dgBtn');
      await page.waitFor(() => !document.getElementById('dgList').hidden);
      await page.assertPainted('#dgList li');

      await page.show('install');
      await page.click('[data-install="install_claude"]');
      await page.waitFor(() => document.getElementById('inMsg').textContent.trim() !== '');
      await page.assertPainted('#inMsg');

      await page.show('version');
      await page.waitFor(() => document.getElementById('vrInfo').children.length === 10);
      await page.click('#vrAutoOff');
      await drawnOutcome(page, '#vrMsg', 'ok');
    });
  });
});
