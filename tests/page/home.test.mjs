// The home view: the one-click check with its chat turn and plan card, the grouped findings, the
// fix records with undo; and the one-click Chinese plan. Against the real back end on a
// temporary home, with the fake maker's service where a sign-in is needed.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { browserPerFile } from './harness.mjs';
import { startFakeService } from './fake_service.mjs';
import { holdCommand, listeningPort, slotKind, withBridgePage, writeFile } from './setup.mjs';

const files = browserPerFile();

const withHome = (body, options) => withBridgePage(files.browser(), body, options);
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const answered = (page, count) => page.waitForFunction((n) => document.querySelectorAll('#chat .bubble-reply').length === n,
  count, { timeout: 60000 });

// A machine with three fixes to offer, in this order: the Codex sandbox (config.toml), clearing
// Codex's dead proxy (.env, whose write is made to fail: a folder that is not empty stands
// where its temporary file goes), and a proxy for Claude Code (the system proxy's port answers, so it is suggested).
function threeFixes(proxyPort) {
  return (home) => {
    writeFile(join(home, '.codex', 'config.toml'), '[windows]\nsandbox = "elevated"\n');
    writeFile(join(home, '.codex', '.env'), 'HTTPS_PROXY=http://127.0.0.1:1\n');
    writeFile(join(home, '.codex', '.env.kovra-tmp', 'keep'), '');
    writeFile(join(home, '.platform', 'proxy-settings'), `ProxyEnable=0\nProxyServer=127.0.0.1:${proxyPort}\n`);
  };
}

describe('home view', () => {
  test('a check signed out: local plan, fix-all past a failing fix, findings, records and undo', async () => {
    const proxy = await listeningPort();
    const url = 'http://127.0.0.1:' + proxy.port;
    try {
      await withHome(async ({ page, bridge, commands }) => {
        // Enter twice quickly: one check, sent without a text. The check is held on its way
        // to the back end until the progress box has been seen, however fast the machine.
        const release = await holdCommand(page, 'ai_check');
        await page.focus('#ask');
        const request = page.waitForRequest('**/invoke/ai_check');
        await page.keyboard.press('Enter');
        await page.keyboard.press('Enter');
        assert.deepEqual(await texts(page, '#chat .bubble-user'), ['一键检测']);
        assert.equal(await page.isVisible('#ck'), true);
        release();
        await answered(page, 1);
        assert.equal(commands.filter((c) => c === 'ai_check').length, 1);
        assert.deepEqual(JSON.parse((await request).postData()), { text: null });

        const card = '#chat .bubble-reply .plan';
        assert.equal(await page.textContent(card + ' .plan-tag'), '本地检测（未调用 AI）');
        assert.equal(await page.textContent(card + ' .plan-summary'), '本地规则找到 3 项可以修复的问题。');
        assert.match(await page.textContent(card + ' .plan-note'), /^登录 Kovra 账号后.* 登录 \/ 注册$/);
        assert.deepEqual(await texts(page, card + ' .plan-fixes b'),
          ['改为 unelevated', '清除代理', '使用这个代理']);
        const fixButtons = card + ' .plan-fixes button';
        assert.deepEqual(await page.$$eval(fixButtons, (b) => b.map((x) => x.getAttribute('aria-label'))),
          ['修复：改为 unelevated', '修复：清除代理', '修复：使用这个代理']);
        assert.equal(await page.textContent(card + ' .plan-all button'), '全部修复（3 项）');
        assert.equal(await page.isVisible(card + ' .plan-more'), false);

        // The findings, grouped, and the summary line counted from them.
        assert.equal(await page.isVisible('#allChecks'), true);
        const groups = await texts(page, '#checkList h3');
        assert.deepEqual(groups.slice(0, 2), ['客户端', '配置']);
        assert.ok(groups.includes('网络') && groups.includes('服务'), groups.join());
        const errs = await page.$$eval('#checkList li.lv-err', (rows) => rows.length);
        const warns = await page.$$eval('#checkList li.lv-warn', (rows) => rows.length);
        assert.equal(await page.textContent('#checkSum'), `发现 ${errs} 个问题、${warns} 个注意项`);
        assert.equal(await slotKind(page, '#checkSum'), 'err');

        // All fixes: the middle one fails and keeps its button; the others are done.
        await page.click(card + ' .plan-all button');
        await page.waitForFunction((sel) => document.querySelector(sel).textContent.endsWith('可在修复记录里撤回'),
          card + ' .plan-outcome');
        assert.equal(await page.textContent(card + ' .plan-outcome'),
          `Codex 沙盒改为 unelevated：已完成；Claude Code 代理设为 ${url}：已完成。完全退出客户端后重新打开即可生效，可在修复记录里撤回`);
        assert.equal(await slotKind(page, card + ' .plan-outcome'), 'ok');
        assert.deepEqual(await texts(page, fixButtons), ['已完成', '修复', '已完成']);
        assert.deepEqual(await page.$$eval(fixButtons, (b) => b.map((x) => x.disabled)), [true, false, true]);
        assert.match(readFileSync(join(bridge.home, '.codex', 'config.toml'), 'utf8'), /sandbox = "unelevated"/);

        // The failing fix on its own: its error in the outcome line, the button still usable.
        await page.click(card + ' .plan-fixes li:nth-child(2) button');
        await page.waitForFunction((sel) => /\berr\b/.test(document.querySelector(sel).className), card + ' .plan-outcome');
        assert.match(await page.textContent(card + ' .plan-outcome'), /\.env/);
        assert.equal(await page.isDisabled(card + ' .plan-fixes li:nth-child(2) button'), false);

        // The records, newest first, and an undo.
        await page.waitForFunction(() => document.querySelectorAll('#fixList button').length === 2);
        assert.deepEqual(await texts(page, '#fixList b'), [`Claude Code 代理设为 ${url}`, 'Codex 沙盒改为 unelevated']);
        assert.match(await page.textContent('#fixList li small'), /^\d{1,2}-\d\d \d\d:\d\d · .*settings\.json$/);
        assert.equal(await page.getAttribute('#fixList button', 'aria-label'), `撤回 Claude Code 代理设为 ${url}`);
        await page.click('#fixList button');
        await page.waitForFunction(() => document.querySelectorAll('#fixList button').length === 1);
        assert.equal(await page.textContent('#fxMsg'), `已撤回「Claude Code 代理设为 ${url}」`);
        assert.equal(await slotKind(page, '#fxMsg'), 'ok');

        // A finding's fix button: the error goes to the summary line and the button stays usable.
        await page.click('#allChecks summary');
        const clear = page.locator('#checkList li', { hasText: 'Codex 代理' }).locator('button', { hasText: '清除代理' });
        await clear.click();
        await page.waitForFunction(() => /\.env/.test(document.getElementById('checkSum').textContent));
        assert.equal(await slotKind(page, '#checkSum'), 'err');
        assert.equal(await clear.isDisabled(), false);
        // A finding's page button shows that page.
        await page.locator('#checkList li', { hasText: 'Codex 配置' }).locator('button', { hasText: 'API 导入' }).click();
        assert.equal(await page.isVisible('.view[data-view="import"]'), true);
      }, { prepare: threeFixes(proxy.port) });
    } finally {
      await proxy.close();
    }
  });

  test('the button for all fixes is no longer offered once every fix of its card is done', async () => {
    const proxy = await listeningPort();
    try {
      await withHome(async ({ page, bridge }) => {
        await page.click('#checkBtn');
        await answered(page, 1);
        const card = '#chat .bubble-reply .plan';
        const all = card + ' .plan-all button';
        const state = () => page.$$eval(card + ' button', (b) => b.filter((x) => x.closest('.plan-fixes, .plan-all'))
          .map((x) => x.textContent + (x.disabled ? ' (off)' : '')));
        // The middle fix fails: the button for all stays, to try it again.
        await page.click(all);
        await page.waitForFunction((sel) => document.querySelector(sel).textContent.endsWith('可在修复记录里撤回'), card + ' .plan-outcome');
        // The button is given back once what follows the fixes (the records drawn again) is done.
        await page.waitForFunction(() => document.querySelectorAll('#fixList button').length === 2);
        assert.deepEqual(await state(), ['已完成 (off)', '修复', '已完成 (off)', '全部修复（3 项）']);
        // Once its own button has done the last one, every fix is done.
        rmSync(join(bridge.home, '.codex', '.env.kovra-tmp'), { recursive: true });
        await page.click(card + ' .plan-fixes li:nth-child(2) button');
        await page.waitForFunction((sel) => document.querySelector(sel).textContent === '已完成', card + ' .plan-fixes li:nth-child(2) button');
        assert.deepEqual(await state(), ['已完成 (off)', '已完成 (off)', '已完成 (off)', '已完成 (off)']);
      }, { prepare: threeFixes(proxy.port) });
    } finally {
      await proxy.close();
    }
  });

  test('the described problem goes with the check; Shift+Enter only breaks the line', async () => {
    await withHome(async ({ page, commands }) => {
      await page.fill('#ask', '  Codex 一直显示');
      await page.press('#ask', 'Shift+Enter');
      await page.type('#ask', 'Reconnecting 5/5');
      assert.equal(commands.includes('ai_check'), false);
      assert.equal(await page.inputValue('#ask'), '  Codex 一直显示\nReconnecting 5/5');
      const request = page.waitForRequest('**/invoke/ai_check');
      await page.click('#checkBtn');
      assert.deepEqual(JSON.parse((await request).postData()), { text: 'Codex 一直显示\nReconnecting 5/5' });
      assert.deepEqual(await texts(page, '#chat .bubble-user'), ['Codex 一直显示\nReconnecting 5/5']);
      assert.equal(await page.inputValue('#ask'), '');
      await answered(page, 1);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'ask');
      assert.equal(await page.textContent('#chat .plan-tag'), '本地检测（未调用 AI）');
    });
  });

  test('a signed-in check shows the model tag and no sign-in link', async () => {
    const service = await startFakeService([
      { email: 'user@b.co', password: 'pass word!', balance: 500, keys: [['sk-claude-1111222233334444', 1], ['sk-gpt-aaaabbbbccccdddd9876', 3]] },
    ]);
    try {
      await withHome(async ({ page }) => {
        await page.click('#lgOpen');
        await page.fill('#lgEmail', 'user@b.co');
        await page.fill('#lgPw', 'pass word!');
        await page.click('#lgSubmit');
        await page.waitForFunction(() => !document.getElementById('userChip').hidden);
        await page.fill('#ask', 'Codex 一直显示 Reconnecting 5/5');
        await page.press('#ask', 'Enter');
        await answered(page, 1);
        assert.match(await page.textContent('#chat .plan-tag'), /^AI 分析 · gpt-6\.1-sol · \d+ tokens$/);
        assert.match(await page.getAttribute('#chat .plan-tag', 'class'), /\bai\b/);
        assert.equal(await page.$$eval('#chat .plan .link', (links) => links.length), 0);
      }, { args: ['--service', service.origin] });
    } finally {
      await service.stop();
    }
  });
});

describe('one-click Chinese plan', () => {
  test('the plan card offers the language fixes and applies them all', async () => {
    await withHome(async ({ page, bridge, commands }) => {
      await page.click('.nav[data-go="zh"]');
      assert.equal(await page.isVisible('#zhPlan'), false);
      // Held on its way to the back end until the progress box has been seen.
      const release = await holdCommand(page, 'ai_zh');
      await page.click('#zhBtn');
      assert.equal(await page.isVisible('#zh'), true);
      release();
      await page.waitForFunction(() => !document.getElementById('zhPlan').hidden, null, { timeout: 60000 });
      assert.equal(await page.textContent('#zhPlan .plan-tag'), '本地检测（未调用 AI）');
      const labels = await texts(page, '#zhPlan .plan-fixes b');
      assert.ok(labels.length >= 2, labels.join());
      assert.match(await page.textContent('#zhPlan .plan-summary'), new RegExp(`^本地规则找到 ${labels.length} 项可以修复的问题。$`));
      assert.equal(await page.textContent('#zhPlan .plan-all button'), `全部修复（${labels.length} 项）`);
      await page.click('#zhPlan .plan-all button');
      await page.waitForFunction(() => document.querySelector('#zhPlan .plan-outcome').textContent.endsWith('可在修复记录里撤回'));
      assert.equal(JSON.parse(readFileSync(join(bridge.home, '.claude', 'settings.json'), 'utf8')).language, 'Simplified Chinese');
      // The follow-up reloads the records, then asks for the account.
      const followUp = () => commands.slice(commands.lastIndexOf('apply_fix') + 1);
      for (let i = 0; i < 50 && !followUp().includes('account_me'); i += 1) await page.waitForTimeout(100);
      assert.deepEqual(followUp(), ['list_fixes', 'account_me']);
      assert.equal(await page.textContent('#zhPlan .plan-all button'), '已完成');
      assert.equal(await page.isDisabled('#zhPlan .plan-all button'), true);
    });
  });

  test('a fix done in a manual row counts as done in the card; the rest by keyboard, then the card offers no more', async () => {
    await withHome(async ({ page }) => {
      await page.click('.nav[data-go="zh"]');
      await page.click('#zhBtn');
      await page.waitForFunction(() => !document.getElementById('zhPlan').hidden, null, { timeout: 60000 });
      const fixes = await page.$$eval('#zhPlan .plan-fixes button', (b) => b.map((x) => x.dataset.fix));
      await page.click('.view[data-view="zh"] details summary');
      await page.click(`[data-zh="${fixes[0]}"]`);
      await page.waitForFunction((id) => document.querySelector(`#zhPlan button[data-fix="${id}"]`).disabled, fixes[0]);
      assert.equal(await page.isDisabled('#zhPlan .plan-all button'), false);
      await page.focus('#zhPlan .plan-all button');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#zhPlan .plan-all button').textContent === '已完成');
      assert.equal(await page.isDisabled('#zhPlan .plan-all button'), true);
      // The button has gone out of use: the outcome line takes the focus.
      await page.waitForFunction(() => document.activeElement === document.querySelector('#zhPlan .plan-outcome'));
    });
  });
});
