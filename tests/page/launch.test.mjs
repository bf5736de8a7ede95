// The launch view: the exit check's rows, the monitor panel (also while another view is shown)
// and starting an entry, against the real back end and fake exit-IP services on 127.0.0.1.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { browserPerFile, openPage, startBridge, windowsBridge } from './harness.mjs';
import { startFakeIp } from './fake_ip.mjs';
import { fakeClaude, holdCommand, slotKind as kindOf, waitText, writeFile } from './setup.mjs';

const files = browserPerFile();

const GOOD = { ip: '203.0.113.5', location: '美国 加利福尼亚', asn: 'AS64500', org: 'Example Net', country: 'US' };

// `prepare(home)` fills the bridge's home before the page loads.
async function withLaunch(exit, body, prepare = null) {
  const ip = await startFakeIp(exit);
  const bridge = await startBridge(ip.bridgeArgs());
  if (prepare) prepare(bridge.home);
  const { page, context, commands, errors } = await openPage(files.browser(), bridge);
  try {
    await body({ page, ip, bridge, commands });
    assert.deepEqual(errors, [], 'the page threw');
  } finally {
    await context.close();
    await bridge.stop();
    await ip.stop();
  }
}

const slotKind = (page, id) => kindOf(page, '#' + id);
const waitSlot = (page, id, pattern) => waitText(page, id, pattern);
const routeRows = (page) => page.$$eval('#ipList > li', (rows) => rows.map((row) => [
  row.className.replace('item ', ''), row.querySelector('.badge').textContent,
  row.querySelector('b').textContent, row.querySelector('small').textContent,
]));

// The alert box as the last status says it should read: its time of day in the page's locale,
// a blank, the alert.
const expectedAlert = (page) => page.evaluate(() =>
  new Date(state.mon.alert_at).toLocaleTimeString() + ' ' + state.mon.alert);

function setSystemProxy(home, server) {
  writeFile(join(home, '.platform', 'proxy-settings'), 'ProxyEnable=1\nProxyServer=' + server + '\n');
}

describe('launch view', () => {
  test('the exit check lists every route and judges the exit', async () => {
    await withLaunch(GOOD, async ({ page, bridge }) => {
      await page.click('.nav[data-go="launch"]');
      assert.equal(await page.textContent('#ipGeoHost'), 'ip.kovra.example');
      await waitSlot(page, 'ipSum', /^出口/);
      assert.equal(await page.textContent('#ipSum'), '出口正常，可以启动');
      assert.equal(await slotKind(page, 'ipSum'), 'ok');
      assert.equal(await page.textContent('#ipBtn'), '重新检测');
      assert.deepEqual((await routeRows(page))[0],
        ['lv-ok', '正常', '直连', '203.0.113.5 · 美国 加利福尼亚 · AS64500 · Example Net · 出口地区可以正常使用']);

      // A system proxy that nobody serves: its route comes second and decides the level.
      setSystemProxy(bridge.home, '127.0.0.1:1');
      const release = await holdCommand(page, 'check_ip');
      await page.click('#ipBtn');
      assert.equal(await page.textContent('#ipSum'), '正在检测出口 IP…');
      release();
      await waitSlot(page, 'ipSum', /^出口/);
      assert.equal(await page.textContent('#ipSum'), '出口有问题，建议先切换节点再启动');
      assert.equal(await slotKind(page, 'ipSum'), 'err');
      assert.deepEqual((await routeRows(page)).slice(0, 2), [
        ['lv-ok', '正常', '直连', '203.0.113.5 · 美国 加利福尼亚 · AS64500 · Example Net · 出口地区可以正常使用'],
        ['lv-err', '问题', '系统代理 http://127.0.0.1:1', '通过这个代理连不上，代理软件没开或节点失效'],
      ]);
    });
  });

  test('showing the view again during an exit check checks again; only the newest report is drawn', async () => {
    await withLaunch(GOOD, async ({ page, ip, commands }) => {
      // The first check is held on its way to the back end; the second goes straight through.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      let calls = 0;
      await page.route('**/invoke/check_ip', async (route) => {
        calls += 1;
        if (calls === 1) await held;
        await route.fallback();
      });
      await page.click('.nav[data-go="launch"]');
      await page.waitForFunction(() => document.getElementById('ipBtn').disabled);
      await page.click('.nav[data-go="home"]');
      await page.click('.nav[data-go="launch"]');
      await waitSlot(page, 'ipSum', /^出口正常/);
      assert.equal(commands.filter((c) => c === 'check_ip').length, 2);
      // The first check answers last, from an exit that has gone bad meanwhile: it is out of date.
      ip.set({ location: '中国 香港', country: 'HK' });
      release();
      await page.waitForFunction(() => !document.getElementById('ipBtn').disabled);
      await page.waitForTimeout(500);
      assert.equal(await page.textContent('#ipSum'), '出口正常，可以启动');
      assert.equal((await routeRows(page))[0][0], 'lv-ok');
      assert.equal(await page.evaluate(() => state.ipLevel), 'ok');
      assert.equal(await page.textContent('#ipBtn'), '重新检测');
    });
  });

  test('the interval field is corrected on commit and only sent while the monitor runs', async () => {
    await withLaunch(GOOD, async ({ page, commands }) => {
      await page.click('.nav[data-go="launch"]');
      const commit = async (typed) => {
        await page.$eval('#monSec', (field, value) => {
          field.value = value;
          field.dispatchEvent(new Event('change'));
        }, typed);
        return page.inputValue('#monSec');
      };
      const table = [['0', '1'], ['', '1'], ['2.5', '3'], ['99999', '3600'], ['-4', '1'], ['7', '7']];
      for (const [typed, shown] of table) assert.equal(await commit(typed), shown, typed);
      assert.equal(commands.includes('monitor_interval'), false);
      // A monitor that never ran says nothing.
      await page.waitForTimeout(300);
      assert.equal(await page.textContent('#monMsg'), '');
      assert.equal(await page.isDisabled('#monStopBtn'), true);
    });
  });

  test('the monitor panel follows the monitor\'s events whatever view is shown', async () => {
    await withLaunch(GOOD, async ({ page, ip, commands }) => {
      await page.click('.nav[data-go="launch"]');
      await page.check('#monCli');
      await page.click('#monStartBtn');
      await waitSlot(page, 'monMsg', /^监测中/);
      assert.match(await page.textContent('#monMsg'),
        /^监测中 · 直连 · 基准 203\.0\.113\.5 · 当前 203\.0\.113\.5 · 每 1 秒 · 已检测 \d+ 次 \S+/);
      assert.equal(await slotKind(page, 'monMsg'), 'ok');
      assert.equal(await page.isDisabled('#monStartBtn'), true);
      assert.equal(await page.isDisabled('#monStopBtn'), false);
      assert.equal(await page.isVisible('#monAlert'), false);
      await waitSlot(page, 'monMsg', /已检测 [1-9]/);

      // A changed interval goes to the running monitor.
      await page.fill('#monSec', '2');
      await page.press('#monSec', 'Enter');
      await waitSlot(page, 'monMsg', / · 每 2 秒 · /);
      assert.ok(commands.includes('monitor_interval'));

      // The exit changes while the home view is shown: the launch view's line and alert follow.
      await page.click('.nav[data-go="home"]');
      ip.set({ ip: '198.51.100.7' });
      await page.waitForFunction(() => document.getElementById('monAlert').textContent.includes('变成'),
        null, { timeout: 15000 });
      assert.equal(await page.evaluate(() => state.mon.alert),
        '出口 IP 从 203.0.113.5 变成 198.51.100.7（测试模式，没有结束进程）');
      assert.equal(await page.textContent('#monAlert'), await expectedAlert(page));
      assert.equal(await page.$eval('#monAlert', (box) => box.hidden), false);
      assert.match(await page.getAttribute('#monAlert', 'class'), /\btripped\b/);
      assert.equal(await slotKind(page, 'monMsg'), 'err');
      assert.match(await page.textContent('#monMsg'), / · 当前 198\.51\.100\.7 · /);

      ip.set({ ip: GOOD.ip });
      await page.waitForFunction(() => document.getElementById('monAlert').textContent.includes('已恢复'),
        null, { timeout: 15000 });
      assert.equal(await page.evaluate(() => state.mon.alert), '出口 IP 已恢复为 203.0.113.5，可以重新启动 Claude');
      assert.equal(await page.textContent('#monAlert'), await expectedAlert(page));
      assert.doesNotMatch(await page.getAttribute('#monAlert', 'class'), /\btripped\b/);
      assert.equal(await slotKind(page, 'monMsg'), 'ok');

      // Three failures in a row trip it again and count in the line.
      ip.set({ ip: null });
      await page.waitForFunction(() => document.getElementById('monAlert').textContent.includes('查不到'),
        null, { timeout: 20000 });
      assert.match(await page.textContent('#monAlert'), /连续 3 次查不到出口 IP（代理或网络断了）（测试模式，没有结束进程）$/);
      assert.match(await page.textContent('#monMsg'), / · 连续失败 [3-9] 次$/);

      await page.click('.nav[data-go="launch"]');
      await page.click('#monStopBtn');
      await waitSlot(page, 'monMsg', /^监测已停止$/);
      assert.equal(await slotKind(page, 'monMsg'), '');
      assert.equal(await page.isDisabled('#monStartBtn'), false);
      assert.equal(await page.isDisabled('#monStopBtn'), true);
      // The last alert stays, no longer in the error look.
      assert.equal(await page.isVisible('#monAlert'), true);
      assert.doesNotMatch(await page.getAttribute('#monAlert', 'class'), /\btripped\b/);
      // The check box was used at the start.
      assert.equal(await page.evaluate(() => state.mon.kill_cli), true);
    });
  });

  test('a monitor that cannot find the exit does not start', async () => {
    await withLaunch({ ...GOOD, ip: null }, async ({ page }) => {
      await page.click('.nav[data-go="launch"]');
      await page.click('#monStartBtn');
      await waitSlot(page, 'monMsg', /^通过/);
      assert.equal(await page.textContent('#monMsg'), '通过直连查不到出口 IP，请先确认网络或代理正常');
      assert.equal(await slotKind(page, 'monMsg'), 'err');
      assert.equal(await page.isDisabled('#monStartBtn'), false);
      assert.equal(await page.isDisabled('#monStopBtn'), true);
    });
  });

  test('starting an entry: the confirmations, the automatic monitor, the launch', async () => {
    // The exit check is slow, so the first start comes before any report.
    await withLaunch({ ...GOOD, delay: 2500 }, async ({ page, ip, bridge, commands }) => {
      // The page asks in a dialog of its own: the question is kept and answered by its buttons.
      const questions = [];
      let answer = false;
      const answerQuestion = async () => {
        await page.waitForFunction(() => document.getElementById('askDlg').open);
        questions.push(await page.textContent('#askText'));
        assert.deepEqual(await page.$$eval('#askDlg button', (b) => b.map((x) => x.textContent)), ['取消', '仍然启动']);
        await page.click(answer ? '#askYes' : '#askNo');
      };
      await page.click('.nav[data-go="launch"]');
      const start = page.locator('#appList button', { hasText: '启动' });
      await start.waitFor();
      assert.equal(await page.textContent('#appList b'), 'Claude Code 命令行');
      assert.match(await page.textContent('#appList small'),
        windowsBridge ? /\\\.local\\bin\\claude\.cmd$/ : /\/\.local\/bin\/claude$/);
      assert.equal(await start.getAttribute('aria-label'), '启动 Claude Code 命令行');

      await start.click();
      await answerQuestion();
      assert.deepEqual(questions, ['还没检测出口 IP，仍然启动？']);
      assert.equal(commands.includes('launch_claude'), false);
      assert.equal(commands.includes('monitor_start'), false);

      // After a good check: no question; the monitor starts first, then Claude.
      await waitSlot(page, 'ipSum', /^出口正常/);
      ip.set({ delay: 0 });
      await start.click();
      await waitSlot(page, 'lnMsg', /^已启动/);
      assert.equal(await page.textContent('#lnMsg'), '已启动 Claude Code 命令行');
      assert.equal(await slotKind(page, 'lnMsg'), 'ok');
      assert.equal(questions.length, 1);
      assert.ok(commands.indexOf('monitor_start') < commands.indexOf('launch_claude'));
      assert.match(await page.textContent('#monMsg'), /^监测中/);
      assert.equal(bridge.spawns().length, 1);

      // The monitor runs: a second launch does not start it again. A bad exit asks the other
      // question, and an accepted start goes ahead.
      ip.set({ location: '中国 香港', country: 'HK' });
      await page.click('#ipBtn');
      await waitSlot(page, 'ipSum', /^出口有问题/);
      answer = true;
      await start.click();
      await answerQuestion();
      for (let i = 0; i < 100 && bridge.spawns().length < 2; i += 1) await page.waitForTimeout(100);
      assert.equal(bridge.spawns().length, 2);
      assert.deepEqual(questions, ['还没检测出口 IP，仍然启动？', '出口 IP 检测有问题，继续启动可能导致封号。仍然启动？']);
      assert.equal(commands.filter((c) => c === 'monitor_start').length, 1);

      // The monitor's own start failing stops the launch.
      await page.click('#monStopBtn');
      await waitSlot(page, 'monMsg', /^监测已停止$/);
      ip.set({ ip: null });
      await start.click();
      await answerQuestion();
      await waitSlot(page, 'monMsg', /^通过/);
      assert.equal(bridge.spawns().length, 2);
    }, fakeClaude);
  });
});
