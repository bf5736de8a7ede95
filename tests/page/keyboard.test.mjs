// Keyboard use against the real back end: every action started with Enter on its button leaves
// the focus where the user can go on (the button when it is still usable, else the control that
// took its place or the line that tells the outcome), and the page's own questions and the
// account dialog keep Tab inside and give the focus back when they close.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { browserPerFile, openPage, startBridge } from './harness.mjs';
import { startFakeIp } from './fake_ip.mjs';
import { startFakeService } from './fake_service.mjs';
import { fakeClaude, listeningPort, waitText, withBridgePage, writeFile } from './setup.mjs';

const files = browserPerFile();

// What has the focus: '#id', else the tag and classes; 'body' when nothing has it.
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return 'body';
  return a.id ? '#' + a.id : a.tagName.toLowerCase() + '.' + [...a.classList].join('.');
});

// Waits until the element `selector` has the focus; when it does not come, says what has it.
async function expectFocus(page, selector, what) {
  try {
    await page.waitForFunction((s) => document.activeElement === document.querySelector(s), selector, { timeout: 10000 });
  } catch (e) {
    assert.equal(await focused(page), selector, what);
  }
}

// Whether the focused element shows a focus ring.
const ringShown = (page) => page.evaluate(() => {
  const a = document.activeElement;
  const style = getComputedStyle(a);
  return a.matches(':focus-visible') && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1;
});

// Focuses `selector` and presses Enter on it, as a keyboard user starts its action.
async function enter(page, selector) {
  await page.focus(selector);
  await page.keyboard.press('Enter');
}

const openTool = async (page, view) => {
  await page.click('.nav[data-go="home"]');
  await page.click(`.tools [data-go="${view}"]`);
};

// Presses Tab `times` times; answers what had the focus after each press.
async function tabs(page, times, shift = false) {
  const seen = [];
  for (let i = 0; i < times; i += 1) {
    await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
    seen.push(await page.evaluate(() => {
      const a = document.activeElement;
      const dialog = a && a.closest('dialog');
      return a && a.tagName === 'DIALOG' ? 'the dialog box' : dialog ? dialog.id : 'outside';
    }));
  }
  return seen;
}

describe('the focus after an action', () => {
  test('tool views: writes, clears, analysis, the version setting', async () => {
    await withBridgePage(files.browser(), async ({ page, bridge }) => {
      const pem = join(bridge.home, 'root.pem');
      writeFileSync(pem, '-----BEGIN CERTIFICATE-----\n');
      // [view, what to do first, button, outcome reached, where the focus is then]
      const cases = [
        ['proxy', () => page.fill('#pxUrl', 'http://127.0.0.1:7890'), '#pxBoth', () => waitText(page, 'pxMsg', /已完成$/), '#pxBoth'],
        ['proxy', null, '#pxClear', () => waitText(page, 'pxMsg', /^清除/), '#pxClear'],
        ['proxy', () => page.fill('#caPath', pem), '#caBtn', () => waitText(page, 'caMsg', /已完成$/), '#caBtn'],
        ['diagnose', () => page.fill('#dgText', 'API Error: 401'), '#dgBtn',
          () => page.waitForSelector('#dgList:not([hidden])'), '#dgBtn'],
        // The setting is in force afterwards and its button disabled: the outcome takes the focus.
        ['version', () => page.waitForFunction(() => document.getElementById('vrInfo').children.length === 10),
          '#vrAutoOff', () => page.waitForFunction(() => document.getElementById('vrAutoOff').disabled &&
            document.getElementById('vrMsg').textContent !== ''), '#vrMsg'],
      ];
      for (const [view, first, button, outcome, expected] of cases) {
        await openTool(page, view);
        if (first) await first();
        await enter(page, button);
        await outcome();
        await expectFocus(page, expected, button);
      }
      assert.equal(await page.textContent('#vrMsg'), 'Claude Code 关闭自动更新：已完成');
    }, { prepare: fakeClaude });
  });

  test('one-click Chinese: its button, a manual row and a fix of its plan', async () => {
    await withBridgePage(files.browser(), async ({ page }) => {
      await page.click('.nav[data-go="zh"]');
      await enter(page, '#zhBtn');
      await page.waitForFunction(() => !document.getElementById('zhPlan').hidden, null, { timeout: 60000 });
      await expectFocus(page, '#zhBtn', '一键中文');

      // A manual row answers in the row itself, and its fix is done in the plan card too.
      const offered = await page.$$eval('#zhPlan .plan-fixes button', (b) => b.map((x) => x.dataset.fix));
      assert.ok(offered.length >= 2, offered.join());
      await page.click('.view[data-view="zh"] details summary');
      const row = `[data-zh="${offered[0]}"]`;
      await enter(page, row);
      const line = page.locator('li', { has: page.locator(row) }).locator('.outcome');
      await line.waitFor();
      assert.match(await line.textContent(), /：已完成。请完全退出客户端后重新打开$/);
      assert.equal(await page.textContent('#zhMsg'), '');
      await expectFocus(page, row, 'a manual row');
      const planned = `#zhPlan .plan-fixes button[data-fix="${offered[0]}"]`;
      assert.equal(await page.textContent(planned), '已完成');
      assert.equal(await page.isDisabled(planned), true);

      // A plan's fix that succeeds stays disabled: the outcome line takes the focus.
      await enter(page, `#zhPlan .plan-fixes button[data-fix="${offered[1]}"]`);
      await page.waitForFunction(() => document.querySelector('#zhPlan .plan-outcome').textContent.endsWith('已完成'));
      await expectFocus(page, '#zhPlan .plan-outcome', 'a fix of the plan');
    });
  });

  test('home: a finding\'s fix and an undo', async () => {
    const proxy = await listeningPort();
    try {
      await withBridgePage(files.browser(), async ({ page }) => {
        await page.click('#checkBtn');
        await page.waitForFunction(() => document.querySelector('#chat .bubble-reply'), null, { timeout: 60000 });
        await page.click('#allChecks summary');
        const fix = '#checkList button.primary >> text=改为 unelevated';
        await page.locator(fix).focus();
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => [...document.querySelectorAll('#checkList button.primary')]
          .some((b) => b.textContent === '已完成'));
        assert.match(await page.textContent('#checkSum'), /unelevated：已完成$/);
        await expectFocus(page, '#checkSum', 'a finding\'s fix');

        // The only record is undone: the list's heading takes the focus, with a ring.
        await page.waitForSelector('#fixList button');
        await enter(page, '#fixList button');
        await page.waitForFunction(() => document.getElementById('fxMsg').textContent !== '');
        await expectFocus(page, '#fixHead', '撤回');
        assert.equal(await ringShown(page), true);
      }, {
        prepare: (home) => {
          writeFile(join(home, '.codex', 'config.toml'), '[windows]\nsandbox = "elevated"\n');
          writeFile(join(home, '.platform', 'proxy-settings'), `ProxyEnable=0\nProxyServer=127.0.0.1:${proxy.port}\n`);
        },
      });
    } finally {
      await proxy.close();
    }
  });

  test('home: undo by keyboard goes on down the records, then to their heading', async () => {
    await withBridgePage(files.browser(), async ({ page }) => {
      // Three records, newest first.
      const url = 'http://127.0.0.1:7890';
      for (const [id, params] of [['claude_autoupdate_off', null], ['claude_proxy', { url }], ['codex_proxy', { url }]]) {
        await page.evaluate(([fix, p]) => invoke('apply_fix', { id: fix, params: p }), [id, params]);
      }
      await page.evaluate(() => loadFixes());
      await page.waitForFunction(() => document.querySelectorAll('#fixList button').length === 3);
      const labels = await page.$$eval('#fixList button', (b) => b.map((x) => x.getAttribute('aria-label')));
      const focusedLabel = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
      const undone = (left) => page.waitForFunction((n) => document.querySelectorAll('#fixList button').length === n &&
        !document.querySelector('#fixList button:disabled'), left);

      // The middle one: the record that followed it takes the focus, and Shift+Tab reaches the
      // one above.
      await enter(page, '#fixList li:nth-child(2) button');
      await undone(2);
      await page.waitForFunction((label) => document.activeElement.getAttribute('aria-label') === label, labels[2]);
      assert.equal(await ringShown(page), true);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusedLabel(), labels[0]);
      await page.keyboard.press('Tab');
      // The last one: none follows, the one before it takes the focus.
      await page.keyboard.press('Enter');
      await undone(1);
      await page.waitForFunction((label) => document.activeElement.getAttribute('aria-label') === label, labels[0]);
      assert.equal(await ringShown(page), true);
      // None left: the list's heading.
      await page.keyboard.press('Enter');
      await page.waitForSelector('#fixList li.empty');
      await expectFocus(page, '#fixHead', 'the last 撤回');
      assert.equal(await ringShown(page), true);
    });
  });

  test('launch: the exit check, the monitor, and a start from a bad exit asked inside the page', async () => {
    const ip = await startFakeIp({ ip: '203.0.113.9', location: '中国 香港', asn: 'AS64501', org: 'Example HK', country: 'HK' });
    try {
      await withBridgePage(files.browser(), async ({ page, bridge }) => {
        await page.click('.nav[data-go="launch"]');
        await waitText(page, 'ipSum', /^出口有问题/);
        await enter(page, '#ipBtn');
        await page.waitForFunction(() => !document.getElementById('ipBtn').disabled);
        await expectFocus(page, '#ipBtn', '检测出口 IP');

        // A started monitor disables its start button: "停止监测" takes the focus, and back.
        await enter(page, '#monStartBtn');
        await waitText(page, 'monMsg', /^监测中/);
        await expectFocus(page, '#monStopBtn', '开始监测');
        await enter(page, '#monStopBtn');
        await waitText(page, 'monMsg', /^监测已停止$/);
        await expectFocus(page, '#monStartBtn', '停止监测');

        // The question: "取消" has the focus, Tab goes round its two buttons, Escape declines and
        // the focus is back on the entry's button.
        const start = '#appList button';
        await page.waitForSelector(start);
        await enter(page, start);
        await page.waitForFunction(() => document.getElementById('askDlg').open);
        assert.equal(await page.textContent('#askText'), '出口 IP 检测有问题，继续启动可能导致封号。仍然启动？');
        assert.deepEqual(await page.$$eval('#askDlg button', (b) => b.map((x) => x.textContent)), ['取消', '仍然启动']);
        await expectFocus(page, '#askNo', 'the question opens');
        assert.deepEqual(await tabs(page, 4), ['askDlg', 'askDlg', 'askDlg', 'askDlg']);
        assert.deepEqual(await tabs(page, 3, true), ['askDlg', 'askDlg', 'askDlg']);
        await page.focus('#askNo');
        await page.keyboard.press('Escape');
        assert.equal(await page.evaluate(() => document.getElementById('askDlg').open), false);
        await expectFocus(page, start, 'declined');
        assert.deepEqual(bridge.spawns(), []);

        // Accepted with Tab and Enter: the start goes ahead (the monitor first).
        await enter(page, start);
        await expectFocus(page, '#askNo', 'the question again');
        await page.keyboard.press('Tab');
        await expectFocus(page, '#askYes', 'Tab');
        await page.keyboard.press('Enter');
        await waitText(page, 'lnMsg', /^已启动/);
        assert.equal(bridge.spawns().length, 1);
        await expectFocus(page, start, 'the start');
      }, { args: ip.bridgeArgs(), prepare: fakeClaude });
    } finally {
      await ip.stop();
    }
  });
});

describe('the account and the providers by keyboard', () => {
  test('signing in from another view, signing out, saving and deleting a provider', async () => {
    const service = await startFakeService([{ email: 'user@b.co', password: 'pass word!', balance: 100 }]);
    const bridge = await startBridge(['--service', service.origin]);
    const { page, context, errors } = await openPage(files.browser(), bridge);
    try {
      // Signed in from one-click Chinese: the outcome is told there, where the focus goes.
      await page.click('.nav[data-go="zh"]');
      await enter(page, '#lgOpen');
      await expectFocus(page, '#lgEmail', 'the dialog opens');
      // Tab stays inside the dialog and never stops on the dialog box itself.
      const round = await tabs(page, 12);
      assert.deepEqual(new Set(round), new Set(['lgDlg']), round.join());
      assert.deepEqual(new Set(await tabs(page, 12, true)), new Set(['lgDlg']));
      await page.fill('#lgEmail', 'user@b.co');
      await page.fill('#lgPw', 'pass word!');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.getElementById('lgDlg').open);
      const welcome = '登录成功，余额 ¥1.00，AI 检测已可用';
      await waitText(page, 'zhMsg', /^登录成功/);
      assert.equal(await page.textContent('#zhMsg'), welcome);
      assert.equal(await page.textContent('#checkSum'), welcome);
      await expectFocus(page, '#zhMsg', 'signed in');

      await enter(page, '#lgOut');
      await page.waitForSelector('#lgOpen:not([hidden])');
      await expectFocus(page, '#lgOpen', '退出');

      // A saved provider is selected and its form hides: the list takes the focus, and the
      // outcome stays in view.
      await page.click('.nav[data-go="import"]');
      await page.click('label.client-card.codex');
      await page.click('#next');
      await page.selectOption('#prov', 'add');
      await page.fill('#provName', '测试中转');
      await page.fill('#provUrl', 'http://127.0.0.1:9');
      await enter(page, '#provSave');
      await page.waitForFunction(() => document.getElementById('provForm').hidden);
      await expectFocus(page, '#prov', '保存服务商');
      assert.equal(await page.textContent('#provMsg'), '已保存');
      assert.equal(await page.isVisible('#provMsg'), true);

      // Deleting asks inside the page: Escape declines and gives the focus back; "删除" deletes,
      // and the list, whose first entry has no "删除", takes the focus.
      await enter(page, '#provDel');
      await page.waitForFunction(() => document.getElementById('askDlg').open);
      assert.deepEqual(await page.$$eval('#askText, #askDlg button', (n) => n.map((x) => x.textContent)),
        ['删除服务商「测试中转」？已导入的配置不受影响。', '取消', '删除']);
      await expectFocus(page, '#askNo', 'the question opens');
      await page.keyboard.press('Escape');
      await expectFocus(page, '#provDel', 'declined');
      assert.equal(await page.$$eval('#prov option', (o) => o.length), 3);
      await enter(page, '#provDel');
      await expectFocus(page, '#askNo', 'the question again');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('prov').options.length === 2);
      await expectFocus(page, '#prov', '删除');

      // The saved tab has no heading of its own: showing the view again focuses its tab.
      await page.click('#tabSaved');
      await page.click('.nav[data-go="import"]');
      await expectFocus(page, '#tabSaved', 'the saved tab');
      assert.equal(await page.$$eval('#savedPane h1, #savedPane .eyebrow', (n) => n.length), 0);
      assert.deepEqual(errors, [], 'the page threw');
    } finally {
      await context.close();
      await bridge.stop();
      await service.stop();
    }
  });
});

describe('rows of tabs', () => {
  test('the arrow keys, Home and End move between tabs and select them; Tab goes on into the panel', async () => {
    await withBridgePage(files.browser(), async ({ page }) => {
      // [the tab as the row marks it: selected, a Tab stop] for each tab of a row.
      const row = (selector) => page.$$eval(selector + ' [role="tab"]', (tabs) =>
        tabs.map((t) => [t.id, t.getAttribute('aria-selected') === 'true', t.tabIndex === 0]));
      const only = (ids, id) => ids.map((t) => [t, t === id, t === id]);

      // The account dialog: Shift+Tab from the e-mail field reaches the selected tab only.
      const dialogTabs = ['lgTabPassword', 'lgTabCode', 'lgTabRegister'];
      await enter(page, '#lgOpen');
      await expectFocus(page, '#lgEmail', 'the dialog opens');
      await page.keyboard.press('Shift+Tab');
      await expectFocus(page, '#lgTabPassword', 'Shift+Tab');
      // [key, the tab it moves to, the dialog's title, the rows shown]
      const moves = [
        ['ArrowRight', 'lgTabCode', '登录 Kovra', ['lgCapRow', 'lgCodeRow']],
        ['ArrowRight', 'lgTabRegister', '注册 Kovra', ['lgCapRow', 'lgCodeRow', 'lgPwRow', 'lgInvRow']],
        ['ArrowRight', 'lgTabPassword', '登录 Kovra', ['lgPwRow']],
        ['ArrowLeft', 'lgTabRegister', '注册 Kovra', ['lgCapRow', 'lgCodeRow', 'lgPwRow', 'lgInvRow']],
        ['Home', 'lgTabPassword', '登录 Kovra', ['lgPwRow']],
        ['End', 'lgTabRegister', '注册 Kovra', ['lgCapRow', 'lgCodeRow', 'lgPwRow', 'lgInvRow']],
        ['ArrowLeft', 'lgTabCode', '登录 Kovra', ['lgCapRow', 'lgCodeRow']],
      ];
      for (const [key, id, title, rows] of moves) {
        await page.keyboard.press(key);
        await expectFocus(page, '#' + id, key);
        assert.deepEqual(await row('#lgTabs'), only(dialogTabs, id), key + ' to ' + id);
        assert.equal(await page.textContent('#lgTitle'), title);
        assert.deepEqual(await page.$$eval('#lgPanel > div', (divs) => divs.filter((d) => !d.hidden).map((d) => d.id)), rows);
        assert.equal(await page.getAttribute('#lgPanel', 'aria-labelledby'), id);
      }
      await page.keyboard.press('Tab');
      await expectFocus(page, '#lgEmail', 'Tab from the tab');
      // A whole round of Tab stops on one tab only, the selected one; the focus stays inside.
      const stops = [];
      for (let i = 0; i < 12; i += 1) {
        await page.keyboard.press('Tab');
        stops.push(await page.evaluate(() => (document.activeElement.closest('dialog') || {}).id + ' ' + document.activeElement.getAttribute('role')));
      }
      assert.deepEqual(stops.filter((s) => s.endsWith(' tab')), ['lgDlg tab'], stops.join());
      assert.ok(stops.every((s) => s.startsWith('lgDlg ')), stops.join());
      await page.keyboard.press('Escape');
      await expectFocus(page, '#lgOpen', 'the dialog closed');

      // The import view's two tabs.
      await page.click('.nav[data-go="import"]');
      await page.focus('#tabNew');
      await page.keyboard.press('ArrowRight');
      await expectFocus(page, '#tabSaved', 'ArrowRight');
      assert.deepEqual(await row('#imTabs'), only(['tabNew', 'tabSaved'], 'tabSaved'));
      assert.deepEqual(await page.$$eval('#wizard, #savedPane, #bar', (n) => n.map((x) => x.hidden)), [true, false, true]);
      await page.keyboard.press('Tab');
      await expectFocus(page, '#rdTarget', 'Tab into the saved tab');
      await page.keyboard.press('Shift+Tab');
      await expectFocus(page, '#tabSaved', 'Shift+Tab');
      await page.keyboard.press('ArrowLeft');
      await expectFocus(page, '#tabNew', 'ArrowLeft');
      assert.deepEqual(await row('#imTabs'), only(['tabNew', 'tabSaved'], 'tabNew'));
      assert.deepEqual(await page.$$eval('#wizard, #savedPane, #bar', (n) => n.map((x) => x.hidden)), [false, true, false]);
      await page.keyboard.press('Tab');
      await expectFocus(page, '.step[data-step="0"]', 'Tab into the wizard');
      await page.keyboard.press('Shift+Tab');
      await expectFocus(page, '#tabNew', 'Shift+Tab back to the selected tab');
    });
  });
});
