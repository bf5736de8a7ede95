// Where the home view stands after the page moves the focus, in headless Chromium against the
// real back end: a new answer is shown from its first line, the focus given back to the composer
// or moved inside it scrolls nothing, and signing in from the home view leaves the view where it
// was with the focus on a control in sight.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { startFakeService } from './fake_service.mjs';
import { busyMachine, placeInPanel, shownWhole, SMALLEST } from './fit_cases.mjs';
import { browserPerFile } from './harness.mjs';
import { listeningPort, withBridgePage } from './setup.mjs';

const files = browserPerFile();

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const scrollTop = (page) => page.evaluate(() => document.getElementById('panel').scrollTop);

// Eight applied fixes, as the records list shows them.
const eightRecords = Array.from({ length: 8 }, (_, i) => ({
  id: `${1741338000000 + i}-codex_proxy`, title: `Codex 代理设为 http://127.0.0.1:${7890 + i}`, time: 1741338000000 + i,
  files: ['/home/user/.codex/.env'],
}));

describe('where the home view stands', () => {
  // [window size, whether the records list holds eight records]
  const cases = [[{ width: 900, height: 660 }, false], [SMALLEST, false], [{ width: 1800, height: 1100 }, true]];
  for (const [size, records] of cases) {
    test(`${size.width}×${size.height}${records ? ' with eight fix records' : ''}: each answer shows from its first line, and the focus moves without scrolling`, async () => {
      const proxy = await listeningPort();
      try {
        await withBridgePage(files.browser(), async ({ page }) => {
          if (records) {
            await page.route('**/invoke/list_fixes', (route) => route.fulfill({ json: eightRecords }));
            await page.evaluate(() => show('home'));
            await page.waitForFunction(() => document.querySelectorAll('#fixList button').length === 8);
          }
          await page.setViewportSize(size);
          // Started by the button, then twice by Enter in the text box: the focus goes back to
          // the text box each time.
          for (let round = 1; round <= 3; round += 1) {
            if (round === 1) await page.click('#checkBtn');
            else await page.press('#ask', 'Enter');
            await page.waitForFunction((n) => document.querySelectorAll('#chat .bubble-reply').length === n &&
              !document.getElementById('checkBtn').disabled && document.activeElement.id === 'ask', round, { timeout: 60000 });
            const answer = await page.evaluate(placeInPanel, '#chat .bubble-reply:last-child .plan-head');
            assert.ok(shownWhole(answer), `answer ${round}: its first lines lie at ${answer.top}–${answer.bottom}, the panel shows ${answer.roomTop}–${answer.roomBottom}`);

            // Tab to the button and back into the text box: the view stays where it is.
            const at = await scrollTop(page);
            await page.keyboard.press('Tab');
            assert.equal(await focusedId(page), 'checkBtn');
            await page.keyboard.press('Shift+Tab');
            assert.equal(await focusedId(page), 'ask');
            assert.equal(await scrollTop(page), at, `answer ${round}: moving the focus in the composer scrolled the view`);
          }
        }, { prepare: busyMachine(proxy.port) });
      } finally {
        await proxy.close();
      }
    });
  }

  test('signing in from the home view leaves it where it was, the check button takes the focus', async () => {
    const service = await startFakeService([{ email: 'user@b.co', password: 'pass word!', balance: 100 }]);
    const proxy = await listeningPort();
    try {
      await withBridgePage(files.browser(), async ({ page }) => {
        // An answer makes the view longer than the window.
        await page.click('#checkBtn');
        await page.waitForFunction(() => document.querySelector('#chat .bubble-reply') && !document.getElementById('checkBtn').disabled,
          null, { timeout: 60000 });
        for (const size of [SMALLEST, { width: 900, height: 660 }]) {
          await page.setViewportSize(size);
          await page.evaluate(() => { document.getElementById('panel').scrollTop = 0; });
          await page.focus('#lgOpen');
          await page.keyboard.press('Enter');
          await page.waitForFunction(() => document.activeElement.id === 'lgEmail');
          await page.fill('#lgEmail', 'user@b.co');
          await page.fill('#lgPw', 'pass word!');
          await page.keyboard.press('Enter');
          await page.waitForFunction(() => !document.getElementById('lgDlg').open && document.activeElement.id !== 'lgSubmit');
          const at = `${size.width}×${size.height}`;
          assert.equal(await page.textContent('#checkSum'), '登录成功，余额 ¥1.00，AI 检测已可用');
          assert.equal(await scrollTop(page), 0, at + ': the view scrolled');
          assert.equal(await focusedId(page), 'checkBtn', at);
          assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true, at + ': no ring');
          const button = await page.evaluate(() => {
            const r = document.activeElement.getBoundingClientRect();
            return r.top >= 0 && r.bottom <= innerHeight;
          });
          assert.equal(button, true, at + ': the check button is not in sight');
          await page.click('#lgOut');
          await page.waitForSelector('#lgOpen:not([hidden])');
        }
      }, { args: ['--service', service.origin], prepare: busyMachine(proxy.port) });
    } finally {
      await proxy.close();
      await service.stop();
    }
  });
});
