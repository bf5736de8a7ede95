// The account dialog, the header chip and the wizard's account-key row, against the real back
// end (through the bridge) and the fake maker's service.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserPerFile, openPage, shownPath, startBridge, windowsBridge } from './harness.mjs';
import { startFakeService } from './fake_service.mjs';
import { inkPixels, readPng } from '../webkit/pixels.mjs';

const GPT_KEY = 'sk-gpt-aaaabbbbccccdddd9876';
const CLAUDE_KEY = 'sk-claude-1111222233334444';
// The page's own provider list answer while the providers are not in the bridge's table.
const DEFAULT_PROVIDER = {
  name: 'Kovra 中转站', claude_base: 'https://api.kovra.example', codex_base: 'https://api.kovra.example/v1',
};

const files = browserPerFile();

// A fake service with `accounts`, a bridge pointed at it, and a page on the bridge whose clock
// moves only when the test moves it. `providers` answers the page's provider list.
async function withAccountPage(accounts, body, { providers = null } = {}) {
  const service = await startFakeService(accounts);
  const bridge = await startBridge(['--service', service.origin]);
  const prepare = providers && ((context) => context.route('**/invoke/list_providers', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(providers) })));
  const { page, context, commands, errors } = await openPage(files.browser(), bridge, { clock: true, prepare });
  try {
    await body({ page, service, bridge, commands });
    assert.deepEqual(errors, [], 'the page threw');
  } finally {
    await context.close();
    await bridge.stop();
    await service.stop();
  }
}

const text = (page, selector) => page.textContent(selector);
const sentTo = async (service, path) => (await service.requests()).filter((r) => r.path === path);
const slotKind = async (page, id) => {
  const cls = await page.getAttribute('#' + id, 'class');
  return /\bok\b/.test(cls) ? 'ok' : /\berr\b/.test(cls) ? 'err' : '';
};
async function waitText(page, id, expected) {
  try {
    await page.waitForFunction(([slot, want]) => document.getElementById(slot).textContent === want,
      [id, expected], { timeout: 10000 });
  } catch (e) {
    assert.equal(await page.textContent('#' + id), expected, id);
  }
}

describe('account dialog', () => {
  test('register with the captcha and the mailed code, the resend countdown on the page clock', async () => {
    await withAccountPage([], async ({ page, service, commands }) => {
      await page.click('#lgOpen');
      assert.equal(await page.evaluate(() => document.getElementById('lgDlg').open), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'lgEmail');
      assert.equal(await text(page, '#lgTitle'), '登录 Kovra');

      await page.click('#lgDlg .tab[data-lg="register"]');
      assert.equal(await text(page, '#lgTitle'), '注册 Kovra');
      assert.equal(await text(page, '#lgSubmit'), '注册并登录');
      assert.equal(await text(page, '#lgPwLabel'), '设置密码');
      await page.waitForFunction(() => document.getElementById('lgCapImg').hasAttribute('src'));
      assert.match(await page.getAttribute('#lgCapImg', 'src'), /^data:image\/png;base64,/);
      assert.equal(await page.isVisible('#lgInvRow'), true);

      // Without a code sent the form is not sent.
      await page.fill('#lgEmail', ' new@b.co ');
      await page.click('#lgSubmit');
      assert.equal(await text(page, '#lgMsg'), '请先发送邮箱验证码');
      assert.equal(await slotKind(page, 'lgMsg'), 'err');

      // Only four digits pass the captcha check in the page.
      for (const typed of ['47a1', '472']) {
        await page.fill('#lgCap', typed);
        await page.click('#lgSend');
        assert.equal(await text(page, '#lgMsg'), '请先填写图中的 4 位数字');
      }
      assert.equal(commands.includes('account_send_code'), false);

      // Blanks around the digits pass the check (set directly: the field holds four characters).
      await page.$eval('#lgCap', (field) => { field.value = ' 4721 '; });
      await page.click('#lgSend');
      await waitText(page, 'lgMsg', '验证码已发送到邮箱，5 分钟内有效');
      assert.equal(await slotKind(page, 'lgMsg'), 'ok');
      assert.equal(await text(page, '#lgSend'), '60 秒后重发');
      assert.equal(await page.isDisabled('#lgSend'), true);
      const [sent] = await sentTo(service, '/api/auth/send-code');
      assert.deepEqual(JSON.parse(sent.body), {
        channel: 'email', account: 'new@b.co', purpose: 'register', captchaId: 'cap-1', captcha: '4721',
      });

      await page.clock.runFor(1000);
      assert.equal(await text(page, '#lgSend'), '59 秒后重发');
      await page.clock.runFor(58000);
      assert.equal(await text(page, '#lgSend'), '1 秒后重发');
      assert.equal(await page.isDisabled('#lgSend'), true);
      await page.clock.runFor(1000);
      assert.equal(await text(page, '#lgSend'), '重新发送');
      assert.equal(await page.isDisabled('#lgSend'), false);

      const [{ code }] = await service.codes();
      await page.fill('#lgCode', code);
      await page.fill('#lgPw', '新密码 12345');
      await page.fill('#lgInv', 'abc');
      await page.click('#lgSubmit');
      await page.waitForFunction(() => !document.getElementById('lgDlg').open);

      const [registered] = await sentTo(service, '/api/auth/register');
      const body = JSON.parse(registered.body);
      assert.deepEqual(Object.keys(body),
        ['channel', 'account', 'password', 'challengeId', 'code', 'inviteCode', 'fingerprint', 'remember']);
      assert.equal(body.account, 'new@b.co');
      assert.equal(body.password, '新密码 12345');
      assert.equal(body.code, code);
      assert.equal(body.inviteCode, 'ABC');
      assert.match(body.fingerprint, /^app[0-9a-f]+$/);

      // Signed in: the chip, the result on the home view, and an emptied form.
      assert.equal(await page.isVisible('#userChip'), true);
      assert.equal(await page.isVisible('#lgOpen'), false);
      assert.equal(await text(page, '#userMail'), 'n***@b.co');
      assert.equal(await text(page, '#userBal'), '余额 ¥0.00');
      assert.equal(await text(page, '#checkSum'), '注册成功。余额为 0，充值后才能用 AI 检测');
      assert.equal(await slotKind(page, 'checkSum'), 'err');
      for (const id of ['lgEmail', 'lgCap', 'lgCode', 'lgPw', 'lgInv']) {
        assert.equal(await page.inputValue('#' + id), '', id);
      }
    });
  });

  test('password login, the header chip, the saved sign-in after a restart, and logging out', async () => {
    const accounts = [{ email: 'user@b.co', password: 'pass word!', balance: 150, keys: [[CLAUDE_KEY, 1], [GPT_KEY, 3]] }];
    await withAccountPage(accounts, async ({ page, service, commands }) => {
      // Signed out at start: only the button.
      assert.equal(await page.isVisible('#lgOpen'), true);
      assert.equal(await page.isVisible('#userChip'), false);

      await page.click('#lgOpen');
      await page.fill('#lgEmail', 'user@b.co');
      await page.fill('#lgPw', 'wrong password');
      await page.press('#lgPw', 'Enter');
      await waitText(page, 'lgMsg', '邮箱或密码错误');
      assert.equal(await slotKind(page, 'lgMsg'), 'err');
      assert.equal(await page.evaluate(() => document.getElementById('lgDlg').open), true);

      await page.fill('#lgPw', 'pass word!');
      await page.press('#lgPw', 'Enter');
      await page.waitForFunction(() => !document.getElementById('lgDlg').open);
      const logins = await sentTo(service, '/api/auth/login');
      assert.equal(logins.length, 2);
      assert.equal(logins[1].body,
        '{"account":"user@b.co","password":"pass word!","method":"password","channel":"email","remember":true}');
      assert.equal(await text(page, '#userMail'), 'u***@b.co');
      assert.equal(await text(page, '#userBal'), '余额 ¥1.50');
      assert.equal(await text(page, '#checkSum'), '登录成功，余额 ¥1.50，AI 检测已可用');
      assert.equal(await slotKind(page, 'checkSum'), 'ok');
      assert.equal(new URL(page.url()).pathname, '/');  // no navigation

      // A restart: the back end still knows the sign-in.
      await page.reload();
      await page.waitForFunction(() => !document.getElementById('userChip').hidden);
      assert.equal(await text(page, '#userMail'), 'u***@b.co');

      await page.click('#lgOut');
      await page.waitForFunction(() => document.getElementById('userChip').hidden);
      assert.equal(await page.isVisible('#lgOpen'), true);
      const logout = await sentTo(service, '/api/auth/logout');
      assert.equal(logout.length, 1);
      assert.equal(logout[0].body, '{}');
      await page.reload();
      await page.waitForFunction(() => document.getElementById('userChip').hidden);
      assert.ok(commands.filter((c) => c === 'account_me').length >= 3);
    });
  });

  test('a sign-out that did not happen shows why and keeps the account shown', async () => {
    const accounts = [{ email: 'user@b.co', password: 'pass word!', balance: 100, keys: [[CLAUDE_KEY, 1], [GPT_KEY, 3]] }];
    await withAccountPage(accounts, async ({ page, bridge }) => {
      await page.click('.nav[data-go="import"]');
      await page.click('label.client-card.codex');
      await page.click('#next');
      await page.click('#lgOpen');
      await page.fill('#lgEmail', 'user@b.co');
      await page.fill('#lgPw', 'pass word!');
      await page.click('#lgSubmit');
      await page.waitForFunction(() => !document.getElementById('acctKeyRow').hidden);

      // The saved sign-in cannot be deleted: something that stays is in its place (a folder with
      // a file in it; the tests run as root, whom no permission stops).
      const saved = join(bridge.home, '.kovra', 'account.dat');
      rmSync(saved);
      mkdirSync(saved);
      writeFileSync(join(saved, 'record'), 'kept');
      await page.click('#lgOut');
      const prefix = '无法删除登录信息 ' + shownPath(saved) + '：';
      await page.waitForFunction((start) => document.getElementById('msg').textContent.startsWith(start), prefix);
      const shown = await text(page, '#msg');
      if (!windowsBridge) assert.equal(shown, prefix + 'Directory not empty');
      assert.ok(shown.length > prefix.length, shown);
      assert.equal(await slotKind(page, 'msg'), 'err');
      // The home view's line tells it too, for when the user goes back there.
      assert.equal(await text(page, '#checkSum'), shown);
      assert.equal(await slotKind(page, 'checkSum'), 'err');

      // Still shown signed in, with everything that goes with it.
      assert.equal(await page.isVisible('#userChip'), true);
      assert.equal(await page.isVisible('#lgOpen'), false);
      assert.equal(await text(page, '#userMail'), 'u***@b.co');
      assert.equal(await page.isVisible('#acctKeyRow'), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'lgOut');
    }, { providers: [DEFAULT_PROVIDER] });
  });

  test('an answer drawn while signed out stops offering to sign in once signed in, and offers it again after 退出', async () => {
    const accounts = [{ email: 'user@b.co', password: 'pass word!', balance: 150, keys: [] }];
    await withAccountPage(accounts, async ({ page }) => {
      await page.click('#checkBtn');
      const link = '#chat .bubble-reply .plan-note button';
      await page.waitForSelector(link, { timeout: 60000 });
      assert.equal(await text(page, link), '登录 / 注册');

      // The link opens the dialog on registration; this user already has an account.
      await page.click(link);
      await page.click('#lgTabPassword');
      await page.fill('#lgEmail', 'user@b.co');
      await page.fill('#lgPw', 'pass word!');
      await page.press('#lgPw', 'Enter');
      await page.waitForFunction(() => !document.getElementById('lgDlg').open);
      assert.equal(await page.isVisible(link), false);

      await page.click('#lgOut');
      await page.waitForFunction(() => document.getElementById('userChip').hidden);
      assert.equal(await page.isVisible(link), true);
    });
  });

  test('a captcha the service does not give leaves an empty box to click, without a broken-image sign', async () => {
    await withAccountPage([], async ({ page }) => {
      await page.route('**/invoke/account_captcha', (route) =>
        route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: '服务暂时不可用' }) }));
      await page.click('#lgOpen');
      await page.click('#lgTabRegister');
      await page.waitForFunction(() => /\berr\b/.test(document.getElementById('lgMsg').className));
      assert.equal(await page.getAttribute('#lgCapImg', 'src'), null);
      const box = await page.locator('#lgCapImg').boundingBox();
      const inside = readPng(await page.screenshot({
        clip: { x: box.x + 2, y: box.y + 2, width: box.width - 4, height: box.height - 4 },
      }));
      assert.equal(inkPixels(inside), 0, 'something is drawn in the empty captcha box');
    });
  });

  test('a failed code request shows the service\'s text and replaces the captcha', async () => {
    await withAccountPage([{ email: 'user@b.co', password: 'pass word!', balance: 0 }], async ({ page, service }) => {
      await page.click('#lgOpen');
      await page.click('#lgDlg .tab[data-lg="code"]');
      await page.waitForFunction(() => document.getElementById('lgCapImg').hasAttribute('src'));
      await page.fill('#lgEmail', 'user@b.co');
      await page.fill('#lgCap', '0000');
      await page.click('#lgSend');
      await waitText(page, 'lgMsg', '图形验证码错误');
      assert.equal(await slotKind(page, 'lgMsg'), 'err');
      await page.waitForFunction(() => document.getElementById('lgCap').value === '');
      assert.equal((await sentTo(service, '/api/auth/captcha')).length, 2);
      assert.equal(await page.isDisabled('#lgSend'), false);
      assert.equal(await text(page, '#lgSend'), '发送验证码');

      // A code sent, then a change of mode: a new captcha, and the code no longer counts.
      await page.fill('#lgCap', '4721');
      await page.click('#lgSend');
      await waitText(page, 'lgMsg', '验证码已发送到邮箱，5 分钟内有效');
      await page.click('#lgDlg .tab[data-lg="register"]');
      assert.equal(await text(page, '#lgMsg'), '');
      await page.waitForFunction(() => document.getElementById('lgCap').value === '' &&
        document.getElementById('lgSend').textContent.endsWith('秒后重发'));
      await page.click('#lgSubmit');
      await waitText(page, 'lgMsg', '请先发送邮箱验证码');

      // The dialog closes with Escape and keeps what was typed.
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.getElementById('lgDlg').open), false);
      await page.click('#lgOpen');
      assert.equal(await page.inputValue('#lgEmail'), 'user@b.co');
      assert.equal(await text(page, '#lgTitle'), '登录 Kovra');
    });
  });

  test('the wizard fills in the account\'s key for the chosen client', async () => {
    const accounts = [{ email: 'user@b.co', password: 'pass word!', balance: 100, keys: [[CLAUDE_KEY, 1], [GPT_KEY, 3]] }];
    await withAccountPage(accounts, async ({ page }) => {
      await page.click('.nav[data-go="import"]');
      await page.click('label.client-card.codex');
      await page.click('#next');
      assert.equal(await page.isVisible('#acctKeyRow'), false);  // signed out

      await page.click('#lgOpen');
      await page.fill('#lgEmail', 'user@b.co');
      await page.fill('#lgPw', 'pass word!');
      await page.click('#lgSubmit');
      await page.waitForFunction(() => !document.getElementById('acctKeyRow').hidden);

      await page.click('#acctKeyBtn');
      await waitText(page, 'msg', '已填入账号密钥');
      assert.equal(await page.inputValue('#key'), GPT_KEY);
      assert.equal(await slotKind(page, 'msg'), 'ok');

      await page.click('#prev');
      await page.click('label.client-card.claude');
      await page.click('#next');
      await page.click('#acctKeyBtn');
      await page.waitForFunction((key) => document.getElementById('key').value === key, CLAUDE_KEY);

      // Signing out hides the row even though the last status had keys, and the line no longer
      // tells of the account's key.
      await page.click('#lgOut');
      await page.waitForFunction(() => document.getElementById('acctKeyRow').hidden);
      assert.equal(await text(page, '#msg'), '');
    }, { providers: [DEFAULT_PROVIDER] });
  });
});
