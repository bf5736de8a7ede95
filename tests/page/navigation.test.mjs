// Moving between views: rail, tool links, loaders, client mode, and the account dialog.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { browserPerFile, currentRail, focusedHeading, openPage, startBridge, visibleViews } from './harness.mjs';

const files = browserPerFile();
const { withPage } = files;

describe('navigation', () => {
  test('rail buttons and tool links show one view, mark the rail and focus the heading', async () => {
    await withPage({}, async ({ page }) => {
      const rail = [
        ['zh', '一键中文'], ['launch', '启动 Claude'], ['import', '选择要配置的客户端'], ['home', '一键检测'],
      ];
      for (const [view, heading] of rail) {
        await page.click(`.nav[data-go="${view}"]`);
        assert.deepEqual(await visibleViews(page), [view]);
        assert.deepEqual(await currentRail(page), [view]);
        assert.deepEqual(await focusedHeading(page), [view, heading]);
        assert.equal(await page.isVisible('#bar'), view === 'import');
      }
      const links = [
        ['proxy', '代理设置'], ['diagnose', '报错诊断'], ['install', '安装助手'],
        ['version', 'Claude Code 版本管理'], ['faq', '桌面版白屏'],
      ];
      for (const [view, heading] of links) {
        await page.click('.nav[data-go="home"]');
        await page.click(`.tools [data-go="${view}"]`);
        assert.deepEqual(await visibleViews(page), [view]);
        assert.deepEqual(await currentRail(page), [], 'views reached by links have no rail button');
        assert.deepEqual(await focusedHeading(page), [view, heading]);
        assert.equal(await page.isVisible('#bar'), false);
      }
    });
  });

  test('each showing runs the view loader again; rejections land in their slots', async () => {
    // The loaders' commands are refused on the way to the bridge, so the slots show the refusal
    // whatever the back end would have answered.
    const refused = ['check_ip', 'find_claude', 'detect_proxy', 'claude_version_info'];
    const prepare = (context) => context.route(/\/invoke\/(\w+)$/, (route) => {
      const name = new URL(route.request().url()).pathname.slice('/invoke/'.length);
      if (!refused.includes(name)) return route.continue();
      return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('拒绝 ' + name) });
    });
    await withPage({ prepare }, async ({ page, commands }) => {
      await page.waitForFunction(() => document.getElementById('fixList').textContent !== '');
      const sent = async (action) => {
        const before = commands.length;
        await action();
        await page.waitForTimeout(300);
        return commands.slice(before);
      };
      const launch = () => page.click('.nav[data-go="launch"]');
      assert.deepEqual(await sent(launch), ['check_ip', 'find_claude', 'monitor_status']);
      assert.deepEqual(await sent(launch), ['check_ip', 'find_claude', 'monitor_status']);
      assert.equal(await page.textContent('#ipSum'), '拒绝 check_ip');
      assert.equal(await page.textContent('#lnMsg'), '拒绝 find_claude');
      assert.equal(await page.textContent('#ipBtn'), '重新检测');

      const table = [
        ['proxy', ['detect_proxy'], '#pxMsg', '拒绝 detect_proxy'],
        ['install', ['run_checks'], null, null],
        ['version', ['claude_version_info'], '#vrMsg', '拒绝 claude_version_info'],
        ['diagnose', [], null, null],
        ['faq', [], null, null],
      ];
      for (const [view, expected, slot, text] of table) {
        await page.click('.nav[data-go="home"]');
        await page.waitForTimeout(100);
        const calls = await sent(() => page.click(`.tools [data-go="${view}"]`));
        assert.deepEqual(calls, expected, view);
        if (slot) assert.equal(await page.textContent(slot), text, view);
      }
      assert.deepEqual(await sent(() => page.click('.nav[data-go="zh"]')), []);
      assert.deepEqual(await sent(() => page.click('.nav[data-go="import"]')), []);
      assert.deepEqual(await sent(() => page.click('.nav[data-go="home"]')), ['list_fixes']);
    });
  });

  test('a finding or a diagnosis that names no view of the page leaves the shown view as it is', async () => {
    const names = ['nowhere', 'toString', '__proto__', '"]'];
    // The check and the diagnosis answer with one row per name, plus one that names a real view.
    const answer = (route, body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
    const prepare = (context) => Promise.all([
      context.route('**/invoke/ai_check', (route) => answer(route, {
        ai: false, model: '', tokens: 0, summary: '', note: '', fixes: [],
        checks: [...names, 'proxy'].map((open) => ({ group: '配置', level: 'warn', title: 'T ' + open, detail: '', fix: null, open })),
      })),
      context.route('**/invoke/diagnose', (route) => answer(route,
        [...names, 'proxy'].map((open) => ({ title: 'D ' + open, cause: '', fix: null, open })))),
    ]);
    await withPage({ prepare }, async ({ page }) => {
      const buttons = (list) => page.$$eval(list + ' li button', (b) => b.map((x) => x.textContent));
      const stays = async (list, view) => {
        for (let i = 0; i < names.length; i += 1) {
          await page.click(`${list} li:nth-child(${i + 1}) button`);
          assert.deepEqual(await visibleViews(page), [view], names[i]);
          assert.deepEqual(await currentRail(page), view === 'home' ? ['home'] : [], names[i]);
        }
        await page.click(`${list} li:nth-child(${names.length + 1}) button`);
        assert.deepEqual(await visibleViews(page), ['proxy']);
      };
      await page.click('#checkBtn');
      await page.waitForSelector('#checkList li', { state: 'attached' });
      await page.click('#allChecks summary');
      assert.deepEqual(await buttons('#checkList'), ['打开', '打开', '打开', '打开', '代理设置']);
      await stays('#checkList', 'home');

      await page.click('.nav[data-go="home"]');
      await page.click('.tools [data-go="diagnose"]');
      await page.fill('#dgText', 'x');
      await page.click('#dgBtn');
      await page.waitForSelector('#dgList li button');
      assert.deepEqual(await buttons('#dgList'), ['打开', '打开', '打开', '打开', '代理设置']);
      await stays('#dgList', 'diagnose');
    });
  });

  test('choosing a client sets the mode and the import view\'s mode name', async () => {
    await withPage({}, async ({ page }) => {
      await page.click('.nav[data-go="import"]');
      assert.equal(await page.textContent('#modeName'), 'CONNECT');
      await page.click('.client-card.claude');
      assert.equal(await page.getAttribute('html', 'data-mode'), 'claude');
      assert.equal(await page.textContent('#modeName'), 'CLAUDE CODE');
      assert.equal(await page.evaluate(() => localStorage.getItem('kovra-client')), 'claude');
      await page.click('.client-card.codex');
      assert.equal(await page.textContent('#modeName'), 'CODEX');
      assert.equal(await page.textContent('#chipClient'), 'Codex');
      // With a client chosen the first step can be left.
      await page.click('#next');
      assert.equal(await page.isVisible('.pane[data-pane="1"]'), true);
      assert.equal(await page.textContent('#next'), '获取可用模型');
      await page.click('.nav[data-go="home"]');
      assert.equal(await page.textContent('#modeName'), 'CONNECT');
      // The saved tab hides the action bar; back on the new tab it returns.
      await page.click('.nav[data-go="import"]');
      await page.click('#tabSaved');
      assert.equal(await page.isVisible('#bar'), false);
      await page.click('#tabNew');
      assert.equal(await page.isVisible('#bar'), true);
    });
  });
});

describe('account dialog', () => {
  test('opens modally, switches modes and closes with Escape keeping its fields', async () => {
    // The service is a local port nobody listens on: the captcha cannot load.
    const bridge = await startBridge(['--service', 'http://127.0.0.1:9']);
    const { page, context, commands } = await openPage(files.browser(), bridge);
    try {
      await page.click('#lgOpen');
      assert.equal(await page.evaluate(() => document.getElementById('lgDlg').open), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'lgEmail');
      assert.equal(await page.textContent('#lgTitle'), '登录 Kovra');
      assert.equal(await page.isVisible('#lgCapRow'), false);
      await page.fill('#lgEmail', 'a@b.cn');
      await page.click('#lgDlg .tab[data-lg="register"]');
      assert.equal(await page.textContent('#lgTitle'), '注册 Kovra');
      assert.equal(await page.textContent('#lgSubmit'), '注册并登录');
      assert.equal(await page.textContent('#lgPwLabel'), '设置密码');
      assert.deepEqual(await Promise.all(['#lgCapRow', '#lgCodeRow', '#lgPwRow', '#lgInvRow'].map((s) => page.isVisible(s))),
        [true, true, true, true]);
      await page.waitForFunction(() => document.getElementById('lgMsg').textContent !== '');
      assert.equal(await page.textContent('#lgMsg'), '连不上 127.0.0.1，请检查网络');
      assert.ok(commands.includes('account_captcha'));
      await page.click('#lgDlg .tab[data-lg="code"]');
      assert.deepEqual(await Promise.all(['#lgCapRow', '#lgCodeRow', '#lgPwRow', '#lgInvRow'].map((s) => page.isVisible(s))),
        [true, true, false, false]);
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.getElementById('lgDlg').open), false);
      await page.click('#lgOpen');
      assert.equal(await page.inputValue('#lgEmail'), 'a@b.cn');
      assert.equal(await page.textContent('#lgTitle'), '登录 Kovra');
    } finally {
      await context.close();
      await bridge.stop();
    }
  });
});
