// The home view in WebKitGTK: what the check, its plan card, a finding's fix, the records, the
// sign-in and a sign-out that did not happen write into their message lines is drawn on the
// screen, also while the composer is held under the panel, and the check button is drawn enabled
// again afterwards; a new answer shows from its first line, signing in leaves the view where it
// was, and an undo by keyboard hands the focus on down the records.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { startFakeService } from '../page/fake_service.mjs';
import { busyMachine, placeInPanel, shownWhole, SMALLEST } from '../page/fit_cases.mjs';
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

// The composer's dock is held on the window's bottom edge, under the panel, while the content
// above it scrolls: the panel is not at its end.
const composerHeld = (page) => page.run(() => {
  const panel = document.getElementById('panel');
  const dock = document.getElementById('composer').parentElement.getBoundingClientRect();
  return Math.abs(dock.bottom - innerHeight) < 1 && Math.abs(dock.top - panel.getBoundingClientRect().bottom) < 1 &&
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

  test('an answer shows from its first line, signing in leaves the view where it was, an undo by keyboard goes on down the records', async () => {
    const service = await startFakeService([{ email: 'user@b.co', password: 'pass word!', balance: 150 }]);
    const proxy = await listeningPort();
    try {
      await withPage(env(), async (page) => {
        for (const size of [SMALLEST, VIEWPORT]) {
          await setViewport(page.browser, size.width, size.height);
          for (let round = 1; round <= 2; round += 1) {
            await check(page);
            await page.waitFocus('#ask', 'the answer');
            const head = await page.run(placeInPanel, '#chat .bubble-reply:last-child .plan-head');
            assert.ok(shownWhole(head), `${size.width}×${size.height}, answer ${round}: its first lines lie at ${head.top}–${head.bottom}, the panel shows ${head.roomTop}–${head.roomBottom}`);
          }
        }

        await setViewport(page.browser, SMALLEST.width, SMALLEST.height);
        await page.run(() => { document.getElementById('panel').scrollTop = 0; });
        await page.enter('#lgOpen');
        await page.waitFocus('#lgEmail', 'the account dialog opens');
        await page.fill('#lgEmail', 'user@b.co');
        await page.fill('#lgPw', 'pass word!');
        await page.keys(['Enter']);
        await page.waitText('#checkSum', /^登录成功/);
        await page.waitFocus('#checkBtn', 'signed in');
        assert.equal(await page.run(() => document.getElementById('panel').scrollTop), 0, 'signing in scrolled the view');

        // Two records, newest first: the first one's undo hands the focus to the other, whose
        // undo hands it to the list's heading; each shows its ring.
        const url = 'http://127.0.0.1:7890';
        for (const [id, params] of [['claude_autoupdate_off', null], ['codex_proxy', { url }]]) {
          await page.run((fix, p) => invoke('apply_fix', { id: fix, params: p }), id, params);
        }
        await page.run(() => loadFixes());
        await page.waitFor(() => document.querySelectorAll('#fixList button').length === 2, [], { message: 'two records' });
        const second = await page.run(() => document.querySelectorAll('#fixList button')[1].getAttribute('aria-label'));
        await page.scrollTo('#fixList');
        await page.enter('#fixList button');
        await page.waitFor((label) => document.activeElement.getAttribute('aria-label') === label &&
          document.querySelectorAll('#fixList button').length === 1, [second], { message: 'the other record\'s 撤回 to have the focus' });
        assert.equal(await page.run(() => document.activeElement.matches(':focus-visible')), true, 'no ring on the other record\'s 撤回');
        await page.keys(['Enter']);
        await page.waitFocus('#fixHead', 'none left');
        assert.equal(await page.run(() => document.activeElement.matches(':focus-visible')), true, 'no ring on the heading');
        await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
      }, { args: ['--service', service.origin], prepare: busyMachine(proxy.port) });
    } finally {
      await proxy.close();
      await service.stop();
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

  test('a sign-out that did not happen is drawn, and the account stays drawn', async () => {
    const service = await startFakeService([{ email: 'user@b.co', password: 'pass word!', balance: 150 }]);
    try {
      await withPage(env(), async (page, bridge) => {
        await page.click('#lgOpen');
        await page.fill('#lgEmail', 'user@b.co');
        await page.fill('#lgPw', 'pass word!');
        await page.click('#lgSubmit');
        await page.waitText('#checkSum', /^登录成功/);
        // The saved sign-in cannot be deleted: a folder with something in it stands in its place
        // (the tests run as root, whom no permission stops).
        const saved = join(bridge.home, '.kovra', 'account.dat');
        rmSync(saved);
        writeFile(join(saved, 'record'), 'kept');
        await page.click('#lgOut');
        await page.waitText('#checkSum', /^无法删除登录信息 .*account\.dat：Directory not empty$/);
        await page.assertPainted('#checkSum');
        await page.assertPainted('#userChip');
        assert.equal(await page.run(() => document.getElementById('lgOpen').hidden ||
          getComputedStyle(document.getElementById('lgOpen')).display === 'none'), true, 'the sign-in button is shown again');
      }, { args: ['--service', service.origin] });
    } finally {
      await service.stop();
    }
  });
});
