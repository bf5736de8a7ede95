// The tool pages reached from the home view's tool line: proxy, diagnosis, install assistant,
// versions, against the real back end on a temporary home that never reaches the internet.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { browserPerFile, windowsBridge } from './harness.mjs';
import { fakeClaude, listeningPort, slotKind as kindOf, waitText, withBridgePage, writeFile } from './setup.mjs';

const files = browserPerFile();
const withTools = (body, options) => withBridgePage(files.browser(), body, options);
const slotKind = (page, id) => kindOf(page, '#' + id);

// The npm registry's distribution tags of the Claude Code package, as `tags` says.
async function fakeNpm(tags) {
  const server = createHttpServer((req, res) => {
    if (req.url === '/-/package/@anthropic-ai/claude-code/dist-tags') {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(tags));
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { origin: 'http://127.0.0.1:' + server.address().port, close: () => new Promise((done) => server.close(done)) };
}

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));
const info = (page, id) => page.$$eval('#' + id + ' > *', (nodes) => nodes.map((n) => n.textContent));
const openTool = async (page, view) => {
  await page.click('.nav[data-go="home"]');
  await page.click(`.tools [data-go="${view}"]`);
};

describe('proxy page', () => {
  test('shows what is detected, suggests an address and keeps a typed one', async () => {
    const proxy = await listeningPort();
    const system = 'http://127.0.0.1:' + proxy.port;
    try {
      await withTools(async ({ page, commands }) => {
        await openTool(page, 'proxy');
        await page.waitForFunction(() => document.getElementById('pxInfo').children.length === 8);
        const shown = await info(page, 'pxInfo');
        assert.deepEqual(shown.slice(0, 2), ['系统代理', system + '（未开启）']);
        assert.equal(shown[2], '正在监听');
        assert.ok(shown[3].split('、').includes(system), shown[3]);
        assert.deepEqual(shown.slice(4), ['Codex', 'http://127.0.0.1:7890', 'Claude Code', '直连']);
        // The system proxy's port answers, so it is the suggestion.
        assert.equal(await page.inputValue('#pxUrl'), system);

        // A typed address survives leaving and coming back; the information is detected again.
        await page.fill('#pxUrl', 'http://10.1.2.3:8080');
        const before = commands.filter((c) => c === 'detect_proxy').length;
        await openTool(page, 'proxy');
        await page.waitForFunction(() => document.getElementById('pxInfo').children.length === 8);
        assert.equal(commands.filter((c) => c === 'detect_proxy').length, before + 1);
        assert.equal(await page.inputValue('#pxUrl'), 'http://10.1.2.3:8080');

        // "重新检测" takes the suggestion again.
        await page.click('#pxReload');
        await page.waitForFunction((want) => document.getElementById('pxUrl').value === want, system);

        // Blanks only: refused in the page, nothing is sent.
        await page.fill('#pxUrl', '   ');
        for (const id of ['#pxBoth', '#pxCodex', '#pxClaude']) {
          await page.click(id);
          assert.equal(await page.textContent('#pxMsg'), '请先填写代理地址');
          assert.equal(await slotKind(page, 'pxMsg'), 'err');
        }
        assert.equal(commands.includes('apply_fix'), false);
      }, {
        prepare: (home) => {
          writeFile(join(home, '.platform', 'proxy-settings'), `ProxyEnable=0\nProxyServer=127.0.0.1:${proxy.port}\n`);
          writeFile(join(home, '.codex', '.env'), 'export HTTPS_PROXY="http://127.0.0.1:7890"\n');
        },
      });
    } finally {
      await proxy.close();
    }
  });
});

describe('install page', () => {
  test('installed tools are marked from the checks', async () => {
    await withTools(async ({ page }) => {
      await openTool(page, 'install');
      await page.waitForFunction(() => document.getElementById('inHint-claude').textContent.startsWith('已安装'),
        null, { timeout: 20000 });
      assert.match(await page.textContent('#inHint-claude'), windowsBridge
        ? /^已安装 · 2\.1\.9 · Z:\\.*\\\.local\\bin\\claude\.cmd$/
        : /^已安装 · 2\.1\.9 · \/.*\/\.local\/bin\/claude$/);
      assert.match(await page.getAttribute('#inHint-claude', 'class'), /\bok\b/);
      // Not found: the hint stays.
      assert.equal(await page.textContent('#inHint-codex'), '桌面版从 OpenAI 官网下载');
      // The Codex row opens the Codex page in the system's browser; nothing is run.
      assert.equal(await page.textContent('#codexSite'), '打开官网');
    }, {
      prepare: fakeClaude,
    });
  });

  test('an install button sends its action and shows the answer', async () => {
    await withTools(async ({ page, bridge }) => {
      await openTool(page, 'install');
      const sent = page.waitForRequest('**/invoke/run_terminal');
      await page.click('[data-install="install_git"]');
      assert.deepEqual(JSON.parse((await sent).postData()), { action: 'install_git', version: null });
      await page.waitForFunction(() => document.getElementById('inMsg').textContent !== '');
      // The package manager of these commands exists on Windows only; elsewhere the refusal is shown.
      if (windowsBridge) {
        assert.equal(await page.textContent('#inMsg'),
          '已在新窗口运行：winget install --id Git.Git -e --accept-source-agreements --accept-package-agreements。完成后回到这里重新检测');
        assert.equal(bridge.spawns().length, 1);
        assert.match(JSON.stringify(bridge.spawns()[0]), /winget install --id Git\.Git -e /);
      } else {
        assert.equal(await page.textContent('#inMsg'), 'winget 只在 Windows 上提供，请用本系统的软件包管理器安装');
        assert.equal(await slotKind(page, 'inMsg'), 'err');
        assert.deepEqual(bridge.spawns(), []);
      }
      assert.equal(await page.isDisabled('[data-install="install_git"]'), false);
    });
  });
});

describe('proxy page writes', () => {
  test('writes both tools, stops at the first refusal, clears and trusts a certificate', async () => {
    await withTools(async ({ page, bridge, commands }) => {
      await openTool(page, 'proxy');
      await page.waitForFunction(() => document.getElementById('pxInfo').children.length === 8);
      await page.fill('#pxUrl', ' http://127.0.0.1:7890/ ');
      await page.click('#pxBoth');
      await waitText(page, 'pxMsg', /已完成$/);
      assert.equal(await page.textContent('#pxMsg'),
        'Codex 代理设为 http://127.0.0.1:7890：已完成；Claude Code 代理设为 http://127.0.0.1:7890：已完成');
      assert.equal(await slotKind(page, 'pxMsg'), 'ok');
      assert.equal(readJson(join(bridge.home, '.claude', 'settings.json')).env.HTTPS_PROXY, 'http://127.0.0.1:7890');
      // The information is detected again and shows what was written.
      await page.waitForFunction(() => document.getElementById('pxInfo').textContent.includes('Codexhttp://127.0.0.1:7890'));

      // An address with a user name is refused once; Claude Code is not tried.
      const before = commands.filter((c) => c === 'apply_fix').length;
      await page.fill('#pxUrl', 'http://user:pw@127.0.0.1:7891');
      await page.click('#pxBoth');
      await waitText(page, 'pxMsg', /^Kovra 只写入/);
      assert.equal(await page.textContent('#pxMsg'), 'Kovra 只写入不带账号密码的代理地址');
      assert.equal(await slotKind(page, 'pxMsg'), 'err');
      assert.equal(commands.filter((c) => c === 'apply_fix').length, before + 1);

      await page.click('#pxClear');
      await waitText(page, 'pxMsg', /^清除/);
      assert.equal(await page.textContent('#pxMsg'), '清除 Codex / Claude Code 代理：已完成');
      await page.click('#pxClear');
      await waitText(page, 'pxMsg', /无需清除$/);
      assert.equal(await slotKind(page, 'pxMsg'), 'err');

      // The certificate path goes as typed, also when empty.
      await page.click('#caBtn');
      await waitText(page, 'caMsg', /^找不到/);
      assert.equal(await page.textContent('#caMsg'), '找不到这个证书文件，请填写 .pem / .crt 文件的完整路径');
      assert.equal(await slotKind(page, 'caMsg'), 'err');
      const pem = join(bridge.home, 'root.pem');
      writeFileSync(pem, '-----BEGIN CERTIFICATE-----\n');
      await page.fill('#caPath', '  ' + pem + ' ');
      await page.click('#caBtn');
      await waitText(page, 'caMsg', /已完成$/);
      assert.equal(await page.textContent('#caMsg'), 'Claude Code 信任自定义证书：已完成');
      assert.equal(readJson(join(bridge.home, '.claude', 'settings.json')).env.NODE_EXTRA_CA_CERTS, pem);
    });
  });
});

describe('version page', () => {
  test('shows the versions, pins the stable one and switches the settings off once', async () => {
    const npm = await fakeNpm({ stable: '2.1.300', latest: '2.1.311' });
    try {
      await withTools(async ({ page, bridge }) => {
        await openTool(page, 'version');
        await page.waitForFunction(() => document.getElementById('vrInfo').children.length === 10);
        assert.deepEqual(await info(page, 'vrInfo'), [
          '本机版本', '2.1.9', 'stable', '2.1.300', 'latest', '2.1.311', '自动更新', '开启', '更新渠道', 'latest（默认）',
        ]);
        assert.equal(await page.getAttribute('#vrVer', 'placeholder'), '2.1.300');

        // An empty field installs the known stable version.
        await page.click('#vrInstall');
        await waitText(page, 'vrMsg', /^已在新窗口运行：/);
        assert.match(await page.textContent('#vrMsg'), /2\.1\.300/);
        assert.ok(JSON.stringify(bridge.spawns()).includes('2.1.300'));
        await page.fill('#vrVer', '2.1');
        await page.click('#vrInstall');
        await waitText(page, 'vrMsg', /^版本号/);
        assert.equal(await page.textContent('#vrMsg'), '版本号格式应为 2.1.311 这样的三段数字');
        assert.equal(await slotKind(page, 'vrMsg'), 'err');
        assert.equal(bridge.spawns().length, 1);

        await page.click('#vrAutoOff');
        await waitText(page, 'vrMsg', /^Claude Code 关闭自动更新/);
        assert.equal(await page.textContent('#vrMsg'), 'Claude Code 关闭自动更新：已完成');
        await page.waitForFunction(() => document.getElementById('vrInfo').textContent.includes('自动更新已关闭'));
        assert.equal(await page.isDisabled('#vrAutoOff'), true);
        assert.equal(await page.isDisabled('#vrStable'), false);
        await page.click('#vrStable');
        await waitText(page, 'vrMsg', /^Claude Code 切换到 stable 渠道/);
        await page.waitForFunction(() => document.getElementById('vrInfo').textContent.includes('更新渠道stable'));
        assert.equal(await page.isDisabled('#vrStable'), true);
      }, { prepare: fakeClaude, args: ['--npm', npm.origin] });
    } finally {
      await npm.close();
    }
  });

  test('without a known stable version the install sends "stable"', async () => {
    await withTools(async ({ page, bridge }) => {
      await openTool(page, 'version');
      await page.waitForFunction(() => document.getElementById('vrInfo').children.length === 10);
      // No registry answers here: the two versions read as unknown.
      assert.deepEqual((await info(page, 'vrInfo')).slice(0, 6), ['本机版本', '没有检测到 Claude Code', 'stable', '—', 'latest', '—']);
      assert.equal(await page.getAttribute('#vrVer', 'placeholder'), 'stable');
      await page.click('#vrInstall');
      await waitText(page, 'vrMsg', /^已在新窗口运行：/);
      const [spawn] = bridge.spawns();
      assert.equal(spawn.argv.some((arg) => /\bstable\b/.test(arg)), true, JSON.stringify(spawn));
    });
  });
});

describe('one-click Chinese, by hand', () => {
  test('a manual row applies its fix and says to restart the client, in the row itself', async () => {
    await withTools(async ({ page, bridge }) => {
      await page.click('.nav[data-go="zh"]');
      await page.click('.view[data-view="zh"] details summary');
      const line = page.locator('li', { has: page.locator('[data-zh="claude_chinese"]') }).locator('.outcome');
      assert.equal(await line.isVisible(), false);
      await page.click('[data-zh="claude_chinese"]');
      await page.waitForFunction(() => /重新打开$/.test(document.querySelector('li:has([data-zh="claude_chinese"]) .outcome').textContent));
      assert.equal(await line.textContent(), 'Claude Code 改为中文回复：已完成。请完全退出客户端后重新打开');
      assert.match(await line.getAttribute('class'), /\bok\b/);
      assert.equal(await line.isVisible(), true);
      assert.equal(await page.textContent('#zhMsg'), '');
      assert.equal(readJson(join(bridge.home, '.claude', 'settings.json')).language, 'Simplified Chinese');
      await page.click('[data-zh="claude_chinese"]');
      await page.waitForFunction(() => /无需修改。/.test(document.querySelector('li:has([data-zh="claude_chinese"]) .outcome').textContent));
      assert.equal(await line.textContent(), 'Claude Code 改为中文回复：已经是这个设置，无需修改。请完全退出客户端后重新打开');
    });
  });
});

describe('diagnosis page', () => {
  test('a pasted text gives its rows in rule order, with working fix and page buttons', async () => {
    await withTools(async ({ page, bridge }) => {
      await openTool(page, 'diagnose');
      await page.fill('#dgText', 'Error: rate limit ... API Error: 401 ... response exceeded the 32000 output token maximum');
      await page.click('#dgBtn');
      await page.waitForFunction(() => !document.getElementById('dgList').hidden);
      const titles = await page.$$eval('#dgList > li b', (nodes) => nodes.map((n) => n.textContent));
      assert.deepEqual(titles, ['输出超过上限', '密钥无效', '额度不足或被限流']);
      const row = (title) => page.locator('#dgList > li', { hasText: title });
      assert.equal(await row('输出超过上限').locator('.outcome').isVisible(), false);
      await row('输出超过上限').locator('button', { hasText: '设为 32000' }).click();
      await page.waitForFunction(() => document.querySelector('#dgList .outcome:not([hidden])'));
      assert.equal(await row('输出超过上限').locator('.outcome').textContent(), 'Claude Code 输出上限设为 32000：已完成');
      assert.equal(readJson(join(bridge.home, '.claude', 'settings.json')).env.CLAUDE_CODE_MAX_OUTPUT_TOKENS, '32000');
      await row('密钥无效').locator('button', { hasText: 'API 导入' }).click();
      assert.equal(await page.isVisible('.view[data-view="import"]'), true);

      await openTool(page, 'diagnose');
      await page.fill('#dgText', 'something nobody knows');
      await page.click('#dgBtn');
      await page.waitForFunction(() => document.getElementById('dgList').textContent.startsWith('没有匹配'));
      assert.equal(await page.textContent('#dgList'), '没有匹配到已知原因。可以先运行「一键检测」，或把完整报错发给 Kovra 客服。');
    });
  });

  test('a text of blanks is answered in the page', async () => {
    await withTools(async ({ page, commands }) => {
      await openTool(page, 'diagnose');
      assert.equal(await page.isVisible('#dgList'), false);
      await page.fill('#dgText', '  \n  ');
      await page.click('#dgBtn');
      assert.equal(await page.textContent('#dgList'), '请先粘贴报错内容');
      assert.equal(await page.isVisible('#dgList'), true);
      assert.equal(commands.includes('diagnose'), false);
    });
  });
});
