// The page frame in headless Chromium against the real back end: start sequence, stored
// tone and client, navigation, focus, the content security policy, the script object, and the
// progress box.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, startBridge } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Runs `body` with a fresh bridge and a page on it; both end afterwards.
async function withPage(options, body) {
  const bridge = await startBridge();
  const session = await openPage(browser, bridge, options);
  try {
    await body({ ...session, bridge });
    assert.deepEqual(session.errors, [], 'the page threw');
  } finally {
    await session.context.close();
    await bridge.stop();
  }
}

const visibleViews = (page) => page.$$eval('.view', (views) =>
  views.filter((v) => !v.hidden && getComputedStyle(v).display !== 'none').map((v) => v.dataset.view));
const currentRail = (page) => page.$$eval('.nav[aria-current="page"]', (navs) => navs.map((n) => n.dataset.go));
const focusedHeading = (page) => page.evaluate(() => {
  const active = document.activeElement;
  const view = active && active.closest('.view');
  return active && active.tagName === 'H1' ? [view && view.dataset.view, active.textContent] : null;
});

describe('start', () => {
  test('first start with empty storage: dark tone, Codex mode, home view, CONNECT', async () => {
    await withPage({}, async ({ page, commands }) => {
      const root = await page.evaluate(() => [document.documentElement.dataset.tone, document.documentElement.dataset.mode]);
      assert.deepEqual(root, ['dark', 'codex']);
      assert.equal(await page.textContent('#modeName'), 'CONNECT');
      assert.deepEqual(await visibleViews(page), ['home']);
      assert.deepEqual(await currentRail(page), ['home']);
      assert.equal(await page.$$eval('input[name="client"]:checked', (r) => r.length), 0);
      assert.equal(await page.isVisible('#toneBtn .moon'), true);
      assert.equal(await page.isVisible('#toneBtn .sun'), false);
      assert.equal(await page.isVisible('#bar'), false);
      assert.deepEqual(await focusedHeading(page), ['home', '一键检测']);
      // The tone is stored at start; no client is.
      assert.deepEqual(await page.evaluate(() => [localStorage.getItem('kovra-tone'), localStorage.getItem('kovra-client')]),
        ['dark', null]);
      // The four start commands go out in this order; the home loader's rejection reaches its
      // slot as the back end's text, unchanged, and the record list shows its empty row.
      await page.waitForFunction(() => document.getElementById('fxMsg').textContent !== '');
      assert.deepEqual(commands.slice(0, 4), ['list_fixes', 'status', 'account_me', 'list_providers']);
      assert.equal(await page.textContent('#fxMsg'), 'Command list_fixes not found');
      assert.match(await page.getAttribute('#fxMsg', 'class'), /\berr\b/);
      assert.equal(await page.textContent('#fixList'), '还没有做过一键修复。');
      // The status refresh's rejection goes to the wizard's slot.
      await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
      assert.equal(await page.textContent('#msg'), 'Command status not found');
    });
  });

  test('a stored client of "claude" gives Claude mode before the first frame', async () => {
    const probe = () => {
      // Registered before any of the page's own script: every frame until the page has
      // loaded records whether the page was visible and in which mode.
      window.__frames = [];
      const record = () => {
        const body = document.body;
        window.__frames.push([body ? getComputedStyle(body).visibility : 'none', document.documentElement.dataset.mode]);
        if (document.readyState !== 'complete' || window.__frames.length < 3) requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
    };
    const bridge = await startBridge();
    const origin = bridge.url.replace(/\/$/, '');
    const context = await browser.newContext({
      storageState: { cookies: [], origins: [{ origin, localStorage: [{ name: 'kovra-client', value: 'claude' }] }] },
    });
    try {
      await context.addInitScript(probe);
      const page = await context.newPage();
      await page.goto(bridge.url);
      await page.waitForLoadState('load');
      const frames = await page.evaluate(() => window.__frames);
      const shown = frames.filter(([visibility]) => visibility === 'visible');
      assert.ok(shown.length > 0, JSON.stringify(frames));
      assert.deepEqual(shown.filter(([, mode]) => mode !== 'claude'), [], JSON.stringify(frames));
      assert.equal(await page.isChecked('input[name="client"][value="claude"]'), true);
      assert.equal(await page.textContent('#chipClient'), 'Claude Code');
      // The mode name follows the client only inside the import view.
      assert.equal(await page.textContent('#modeName'), 'CONNECT');
      await page.click('.nav[data-go="import"]');
      assert.equal(await page.textContent('#modeName'), 'CLAUDE CODE');
    } finally {
      await context.close();
      await bridge.stop();
    }
  });

  test('stored values that are not a tone or a client', async () => {
    const cases = [
      { storage: { 'kovra-client': 'Claude', 'kovra-tone': 'light' }, mode: 'codex', tone: 'light', checked: 0 },
      { storage: { 'kovra-client': 'codex', 'kovra-tone': 'sepia' }, mode: 'codex', tone: 'sepia', checked: 1 },
    ];
    for (const c of cases) {
      await withPage({ storage: c.storage }, async ({ page }) => {
        assert.equal(await page.getAttribute('html', 'data-mode'), c.mode);
        assert.equal(await page.getAttribute('html', 'data-tone'), c.tone);
        assert.equal(await page.$$eval('input[name="client"]:checked', (r) => r.length), c.checked);
        // Any tone other than "dark" draws the light look and the sun icon.
        const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(background, 'rgb(255, 255, 255)');
        assert.equal(await page.isVisible('#toneBtn .sun'), true);
      });
    }
  });
});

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
    await withPage({}, async ({ page, commands }) => {
      await page.waitForFunction(() => document.getElementById('fxMsg').textContent !== '');
      const sent = async (action) => {
        const before = commands.length;
        await action();
        await page.waitForTimeout(300);
        return commands.slice(before);
      };
      const launch = () => page.click('.nav[data-go="launch"]');
      assert.deepEqual(await sent(launch), ['check_ip', 'find_claude', 'monitor_status']);
      assert.deepEqual(await sent(launch), ['check_ip', 'find_claude', 'monitor_status']);
      assert.equal(await page.textContent('#ipSum'), 'Command check_ip not found');
      assert.equal(await page.textContent('#lnMsg'), 'Command find_claude not found');
      assert.equal(await page.textContent('#ipBtn'), '重新检测');

      const table = [
        ['proxy', ['detect_proxy'], '#pxMsg', 'Command detect_proxy not found'],
        ['install', ['run_checks'], '#inMsg', ''],
        ['version', ['claude_version_info'], '#vrMsg', 'Command claude_version_info not found'],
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

describe('tone', () => {
  test('the tone button switches, stores and survives a reload', async () => {
    await withPage({}, async ({ page }) => {
      await page.click('#toneBtn');
      assert.equal(await page.getAttribute('html', 'data-tone'), 'light');
      assert.equal(await page.isVisible('#toneBtn .sun'), true);
      assert.equal(await page.evaluate(() => localStorage.getItem('kovra-tone')), 'light');
      await page.reload();
      assert.equal(await page.getAttribute('html', 'data-tone'), 'light');
      await page.click('#toneBtn');
      assert.equal(await page.getAttribute('html', 'data-tone'), 'dark');
      assert.equal(await page.evaluate(() => localStorage.getItem('kovra-tone')), 'dark');
    });
  });

  test('the four colour sets', async () => {
    const cases = [
      ['codex', 'dark', 'rgb(10, 10, 10)', 'rgb(245, 245, 245)'],
      ['codex', 'light', 'rgb(255, 255, 255)', 'rgb(10, 10, 10)'],
      ['claude', 'dark', 'rgb(25, 19, 14)', 'rgb(240, 138, 71)'],
      ['claude', 'light', 'rgb(251, 245, 236)', 'rgb(232, 115, 44)'],
    ];
    await withPage({}, async ({ page }) => {
      for (const [mode, tone, background, accent] of cases) {
        const seen = await page.evaluate(([m, t]) => {
          document.documentElement.dataset.mode = m;
          document.documentElement.dataset.tone = t;
          const probe = document.createElement('span');
          probe.style.color = 'var(--accent)';
          document.body.append(probe);
          const colours = [getComputedStyle(document.body).backgroundColor, getComputedStyle(probe).color];
          probe.remove();
          return colours;
        }, [mode, tone]);
        assert.deepEqual(seen, [background, accent], mode + ' ' + tone);
      }
    });
  });
});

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
          settle(window.__KOVRA__.invoke('Status')),
          settle(window.__KOVRA__.invoke('status ')),
          settle(window.__KOVRA__.invoke('list_fixes', {})),
        ]);
      });
      assert.deepEqual(results, [
        ['err', 'Command Status not found'],
        ['err', 'Command status  not found'],
        ['err', 'Command list_fixes not found'],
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
        { argv: ['xdg-open', 'https://openai.com/codex/'] },
        { argv: ['xdg-open', 'mailto:help@kovra.example'] },
      ]);
    });
  });
});

describe('account dialog', () => {
  test('opens modally, switches modes and closes with Escape keeping its fields', async () => {
    await withPage({}, async ({ page, commands }) => {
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
      assert.equal(await page.textContent('#lgMsg'), 'Command account_captcha not found');
      assert.ok(commands.includes('account_captcha'));
      await page.click('#lgDlg .tab[data-lg="code"]');
      assert.deepEqual(await Promise.all(['#lgCapRow', '#lgCodeRow', '#lgPwRow', '#lgInvRow'].map((s) => page.isVisible(s))),
        [true, true, false, false]);
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.getElementById('lgDlg').open), false);
      await page.click('#lgOpen');
      assert.equal(await page.inputValue('#lgEmail'), 'a@b.cn');
      assert.equal(await page.textContent('#lgTitle'), '登录 Kovra');
    });
  });
});

describe('helpers', () => {
  test('mask, fmtTime, isClaudeFamily, rows, el, store', async () => {
    await withPage({}, async ({ page }) => {
      const out = await page.evaluate(() => {
        const dl = document.createElement('dl');
        rows(dl, [['a', 'x'], ['b', null], ['c', '']]);
        const node = el('p', 'c', '<b>x</b>');
        return {
          masks: ['sk-abcdefgh1234', '12345678', '123456789', ''].map(mask),
          time: fmtTime(new Date(2024, 2, 7, 9, 5).getTime()),
          late: fmtTime(new Date(2024, 11, 25, 23, 59).getTime()),
          family: ['Claude-Opus-4', 'SONNET', 'x-haiku', 'gpt-5', 'o3'].map(isClaudeFamily),
          rows: Array.from(dl.children).map((n) => n.tagName + ':' + n.textContent),
          el: [node.className, node.textContent, node.children.length],
          store: [store.get('missing', 'fb'), (store.set('k', 'v'), store.get('k', 'fb'))],
        };
      });
      assert.deepEqual(out.masks, ['sk-••••1234', '••••', '123••••6789', '••••']);
      assert.equal(out.time, '3-07 09:05');
      assert.equal(out.late, '12-25 23:59');
      assert.deepEqual(out.family, [true, true, true, false, false]);
      assert.deepEqual(out.rows, ['DT:a', 'DD:x', 'DT:b', 'DD:—', 'DT:c', 'DD:—']);
      assert.deepEqual(out.el, ['c', '<b>x</b>', 0]);
      assert.deepEqual(out.store, ['fb', 'v']);
    });
  });

  test('busy disables its button while the action runs and refuses a second start', async () => {
    await withPage({}, async ({ page }) => {
      const out = await page.evaluate(async () => {
        const b = btn('btn', 'go');
        document.body.append(b);
        let runs = 0;
        let release;
        const action = () => { runs += 1; return new Promise((done) => { release = done; }); };
        const first = busy(b, action);
        const during = b.disabled;
        const second = await busy(b, action);
        release('r');
        const result = await first;
        const afterwards = b.disabled;
        b.dataset.hold = '1';
        await busy(b, async () => { throw new Error('x'); }).catch(() => {});
        return { during, second, result, afterwards, held: b.disabled, runs };
      });
      assert.deepEqual(out, { during: true, second: undefined, result: 'r', afterwards: false, held: true, runs: 1 });
    });
  });
});

describe('progress box', () => {
  test('grows every 200 ms toward 92, steps through the stages, and ends at 100', async () => {
    await withPage({ clock: true }, async ({ page }) => {
      const read = () => page.evaluate(() => ({
        visible: !document.getElementById('ck').hidden,
        value: Number(document.getElementById('ckBar').getAttribute('aria-valuenow')),
        width: document.querySelector('#ckBar .progress-fill').style.width,
        stage: document.getElementById('ckStage').textContent,
      }));
      await page.evaluate(() => { window.__done = progress('ck', ['s0', 's1', 's2', 's3', 's4', 's5']); });
      assert.deepEqual(await read(), { visible: true, value: 2, width: '2%', stage: 's0' });
      await page.clock.runFor(200);
      // 2 + max(0.4, 6 % of 90) = 7.4
      assert.deepEqual(await read(), { visible: true, value: 7, width: '7.4%', stage: 's0' });
      await page.clock.runFor(199);
      assert.equal((await read()).value, 7);
      await page.clock.runFor(1);
      // 7.4 + 6 % of 84.6 = 12.476; then 17.25 reaches the second stage (92 / 6 = 15.33 each).
      assert.deepEqual(await read(), { visible: true, value: 12, width: '12.476%', stage: 's0' });
      await page.clock.runFor(200);
      assert.equal((await read()).stage, 's1');
      // A check that takes a minute stands at 92 % with the last stage text.
      await page.clock.runFor(60000);
      assert.deepEqual(await read(), { visible: true, value: 92, width: '92%', stage: 's5' });
      await page.evaluate(() => window.__done());
      assert.deepEqual(await read(), { visible: true, value: 100, width: '100%', stage: '完成' });
      await page.clock.runFor(899);
      assert.equal((await read()).visible, true);
      await page.clock.runFor(1);
      assert.equal((await read()).visible, false);

      await page.evaluate(() => { window.__done = progress('zh', ['a', 'b']); });
      await page.evaluate(() => window.__done(false));
      assert.equal(await page.textContent('#zhStage'), '已停止');
    });
  });
});
