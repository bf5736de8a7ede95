// The home view in WebKitGTK: what the check, its plan card, a finding's fix, the records and the
// sign-in write into their message lines is drawn on the screen, also while the composer is held
// at the bottom edge of the panel, and the check button is drawn enabled again afterwards.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { startFakeService } from '../page/fake_service.mjs';
import { listeningPort, writeFile } from '../page/setup.mjs';
import { browserPerFile, setViewport, VIEWPORT, withPage } from './session.mjs';

const env = browserPerFile();

// A machine with three fixes to offer: Codex's sandbox (whose config.toml cannot be written: a
// folder stands where its temporary file goes), Codex's dead proxy and a proxy for Claude Code.
const threeFixes = (proxyPort) => (home) => {
  writeFile(join(home, '.codex', 'config.toml'), '[windows]\nsandbox = "elevated"\n');
  writeFile(join(home, '.codex', 'config.kovra-tmp', 'keep'), '');
  writeFile(join(home, '.codex', '.env'), 'HTTPS_PROXY=http://127.0.0.1:1\n');
  writeFile(join(home, '.platform', 'proxy-settings'), `ProxyEnable=0\nProxyServer=127.0.0.1:${proxyPort}\n`);
};

const replies = (page) => page.run(() => document.querySelectorAll('#chat .bubble-reply').length);

// One check started with the pointer, which then leaves the button, as a person's would.
async function check(page) {
  const before = await replies(page);
  await page.click('#checkBtn');
  await page.browser.movePointerAway();
  await page.waitFor((n) => document.querySelectorAll('#chat .bubble-reply').length > n &&
    !document.getElementById('checkBtn').disabled, [before], { timeout: 60000, message: 'the check' });
}

// The composer's dock is held at the bottom edge of the panel while the content above it
// scrolls: the panel is not at its end.
const composerHeld = (page) => page.run(() => {
  const panel = document.getElementById('panel');
  const dock = document.getElementById('composer').parentElement.getBoundingClientRect();
  return Math.abs(dock.bottom - panel.getBoundingClientRect().bottom) < 1 &&
    panel.scrollTop + panel.clientHeight < panel.scrollHeight - 1;
});

describe('home view in WebKitGTK', () => {
  test('the summary line, the plan outcome, a finding\'s error and the records are drawn', async () => {
    const proxy = await listeningPort();
    try {
      await withPage(env(), async (page) => {
        for (let round = 1; round <= 2; round += 1) {
          await check(page);
          assert.match(await page.text('#checkSum'), /^发现 \d+ 个问题、\d+ 个注意项$/);
          await page.assertPainted('#checkSum');
          await page.assertDrawnAsStyled('#checkBtn', '#composer');
        }
        assert.equal(await composerHeld(page), true, 'the composer is not held at the bottom edge');

        // All fixes of the newest plan: the first one fails, the outcome names the others.
        const card = '#chat .bubble-reply:last-child .plan';
        await page.scrollTo(card + ' .plan-all button');
        await page.click(card + ' .plan-all button');
        await page.waitText(card + ' .plan-outcome', /可在修复记录里撤回$/);
        await page.assertPainted(card + ' .plan-outcome');

        // A finding's fix that fails writes its error into the summary line. In a taller window
        // the finding and the composer above it are in view together.
        await setViewport(page.browser, VIEWPORT.width, 900);
        await page.click('#allChecks summary');
        const fix = await page.mark(() => [...document.querySelectorAll('#checkList li')]
          .find((li) => li.textContent.includes('Codex 沙盒')).querySelector('button.primary'));
        await page.run((s) => document.querySelector(s).scrollIntoView({ block: 'end' }), fix);
        await page.click(fix);
        await page.waitText('#checkSum', /config\.kovra-tmp/);
        await page.assertPainted('#checkSum');

        // An undo writes into the records' line.
        await page.click('#fixList button');
        await page.waitText('#fxMsg', /^已撤回「/);
        await page.assertPainted('#fxMsg');
        await setViewport(page.browser, VIEWPORT.width);
      }, { prepare: threeFixes(proxy.port) });
    } finally {
      await proxy.close();
    }
  });

  test('the sign-in result and a refused sign-in are drawn', async () => {
    const service = await startFakeService([{ email: 'user@b.co', password: 'pass word!', balance: 150 }]);
    try {
      await withPage(env(), async (page) => {
        await check(page);
        await page.click('#lgOpen');
        await page.fill('#lgEmail', 'user@b.co');
        await page.fill('#lgPw', 'wrong');
        await page.click('#lgSubmit');
        await page.waitFor(() => /\berr\b/.test(document.getElementById('lgMsg').className) &&
          document.getElementById('lgMsg').textContent !== '正在登录…');
        await page.assertPainted('#lgMsg');

        await page.fill('#lgPw', 'pass word!');
        await page.click('#lgSubmit');
        await page.waitText('#checkSum', /^登录成功，余额 ¥1\.50，AI 检测已可用$/);
        await page.assertPainted('#checkSum');
      }, { args: ['--service', service.origin] });
    } finally {
      await service.stop();
    }
  });
});
