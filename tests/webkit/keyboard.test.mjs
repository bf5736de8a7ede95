// Keyboard use in WebKitGTK, the engine of the program's window, with real key events: an action
// started with Enter leaves the focus on its button, or, where the button is disabled or hidden
// afterwards, on the control that took its place or the line that tells the outcome; the page's
// own questions keep Tab inside, decline on Escape and give the focus back.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { startFakeIp } from '../page/fake_ip.mjs';
import { fakeClaude } from '../page/setup.mjs';
import { browserPerFile, withPage } from './session.mjs';
import { typeNewProvider } from './wizard.mjs';

const env = browserPerFile();

const BAD_EXIT = { ip: '203.0.113.9', location: '中国 香港', asn: 'AS64501', org: 'Example HK', country: 'HK' };

// Where the focus is after each of `count` presses of Tab: 'in' inside the open dialog,
// 'box' on the dialog box itself, 'out' anywhere else.
async function tabRound(page, count, shift = false) {
  const seen = [];
  for (let i = 0; i < count; i += 1) {
    await page.keys(['Tab'], { shift });
    seen.push(await page.run(() => {
      const a = document.activeElement;
      return a && a.tagName === 'DIALOG' ? 'box' : a && a.closest('dialog[open]') ? 'in' : 'out';
    }));
  }
  return seen;
}

const isOpen = (page) => page.run(() => document.getElementById('askDlg').open);

describe('the keyboard in WebKitGTK', () => {
  test('the focus after actions: a write, a setting now in force, the monitor, a saved provider', async () => {
    const ip = await startFakeIp(BAD_EXIT);
    try {
      await withPage(env(), async (page) => {
        await page.show('proxy');
        await page.fill('#pxUrl', 'http://127.0.0.1:7890');
        await page.enter('#pxBoth');
        await page.waitText('#pxMsg', /已完成$/);
        await page.waitFocus('#pxBoth', '两个都写入');

        await page.show('version');
        await page.waitFor(() => document.getElementById('vrInfo').children.length === 10);
        await page.enter('#vrAutoOff');
        await page.waitFor(() => document.getElementById('vrAutoOff').disabled);
        await page.waitFocus('#vrMsg', '关闭自动更新');

        await page.show('launch');
        await page.waitText('#ipSum', /^出口有问题/);
        await page.enter('#ipBtn');
        await page.waitFor(() => !document.getElementById('ipBtn').disabled);
        await page.waitFocus('#ipBtn', '检测出口 IP');
        await page.enter('#monStartBtn');
        await page.waitText('#monMsg', /^监测中/);
        await page.waitFocus('#monStopBtn', '开始监测');

        await typeNewProvider(page);
        await page.enter('#provSave');
        await page.waitFor(() => document.getElementById('provForm').hidden);
        await page.waitFocus('#prov', '保存服务商');
        assert.equal(await page.text('#provMsg'), '已保存');
        await page.assertPainted('#provMsg');
      }, { args: ip.bridgeArgs(), prepare: fakeClaude });
    } finally {
      await ip.stop();
    }
  });

  test('the page asks before deleting a provider and before a start from a bad exit', async () => {
    const ip = await startFakeIp(BAD_EXIT);
    try {
      await withPage(env(), async (page, bridge) => {
        // The account dialog the same way: Tab goes round its controls, never its box; Escape
        // closes it and gives the focus back to its button.
        await page.enter('#lgOpen');
        await page.waitFocus('#lgEmail', 'the account dialog opens');
        assert.deepEqual(new Set(await tabRound(page, 10)), new Set(['in']));
        assert.deepEqual(new Set(await tabRound(page, 10, true)), new Set(['in']));
        await page.keys(['Escape']);
        await page.waitFor(() => !document.getElementById('lgDlg').open);
        await page.waitFocus('#lgOpen', 'the account dialog closed');

        await typeNewProvider(page);
        await page.click('#provSave');
        await page.waitFor(() => document.getElementById('provForm').hidden);

        // Asked in the page with its own words; "取消" has the focus; Tab stays on the two
        // buttons, never on the box; Escape declines and the focus is back on "删除".
        await page.enter('#provDel');
        await page.waitFor(() => document.getElementById('askDlg').open);
        assert.deepEqual(await page.run(() => [...document.querySelectorAll('#askText, #askDlg button')].map((n) => n.textContent)),
          ['删除服务商「测试中转」？已导入的配置不受影响。', '取消', '删除']);
        await page.assertPainted('#askText');
        await page.waitFocus('#askNo', 'the question opens');
        assert.deepEqual(await tabRound(page, 4), ['in', 'in', 'in', 'in']);
        assert.deepEqual(await tabRound(page, 3, true), ['in', 'in', 'in']);
        await page.keys(['Escape']);
        await page.waitFor(() => !document.getElementById('askDlg').open);
        await page.waitFocus('#provDel', 'declined');
        assert.equal(await page.run(() => document.getElementById('prov').options.length), 3);

        // "删除" by Tab and Enter: the provider goes, and the list takes the focus.
        await page.enter('#provDel');
        await page.waitFocus('#askNo', 'the question again');
        await page.keys(['Tab']);
        await page.waitFocus('#askYes', 'Tab');
        await page.keys(['Enter']);
        await page.waitFor(() => document.getElementById('prov').options.length === 2);
        await page.waitFocus('#prov', '删除');

        // A start from a bad exit: declined with "取消", nothing starts; accepted, Claude starts.
        await page.show('launch');
        await page.waitText('#ipSum', /^出口有问题/);
        await page.waitFor(() => document.querySelector('#appList button') !== null);
        await page.enter('#appList button');
        await page.waitFor(() => document.getElementById('askDlg').open);
        assert.equal(await page.text('#askText'), '出口 IP 检测有问题，继续启动可能导致封号。仍然启动？');
        assert.equal(await page.text('#askYes'), '仍然启动');
        await page.keys(['Enter']);
        await page.waitFor(() => !document.getElementById('askDlg').open);
        await page.waitFocus('#appList button', 'declined');
        assert.deepEqual(bridge.spawns(), []);
        await page.enter('#appList button');
        await page.waitFocus('#askNo', 'the question again');
        await page.keys(['Tab', 'Enter']);
        await page.waitText('#lnMsg', /^已启动/);
        assert.equal(bridge.spawns().length, 1);
        assert.equal(await isOpen(page), false);
        await page.waitFocus('#appList button', 'the start');
      }, { args: ip.bridgeArgs(), prepare: fakeClaude });
    } finally {
      await ip.stop();
    }
  });
});

describe('rows of tabs in WebKitGTK', () => {
  test('the arrow keys, Home and End select a tab; Tab goes on into its panel', async () => {
    await withPage(env(), async (page) => {
      const selected = (row) => page.run((r) => [...document.querySelectorAll(r + ' [role="tab"]')]
        .filter((t) => t.getAttribute('aria-selected') === 'true' && t.tabIndex === 0).map((t) => t.id), row);
      await page.enter('#lgOpen');
      await page.waitFocus('#lgEmail', 'the account dialog opens');
      await page.keys(['Tab'], { shift: true });
      await page.waitFocus('#lgTabPassword', 'Shift+Tab');
      for (const [key, id] of [['ArrowRight', 'lgTabCode'], ['End', 'lgTabRegister'], ['ArrowRight', 'lgTabPassword'], ['ArrowLeft', 'lgTabRegister'], ['Home', 'lgTabPassword']]) {
        await page.keys([key]);
        await page.waitFocus('#' + id, key);
        assert.deepEqual(await selected('#lgTabs'), [id], key);
      }
      assert.equal(await page.run(() => document.getElementById('lgPwRow').hidden), false);
      await page.keys(['Tab']);
      await page.waitFocus('#lgEmail', 'Tab from the tab');
      await page.keys(['Escape']);
      await page.waitFor(() => !document.getElementById('lgDlg').open);

      await page.show('import');
      await page.run(() => document.getElementById('tabNew').focus());
      await page.keys(['ArrowRight']);
      await page.waitFocus('#tabSaved', 'ArrowRight');
      assert.deepEqual(await selected('#imTabs'), ['tabSaved']);
      await page.keys(['Tab']);
      await page.waitFocus('#rdTarget', 'Tab into the saved tab');
    });
  });
});
