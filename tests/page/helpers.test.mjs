// The page's shared helpers and the progress box's timing.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { browserPerFile } from './harness.mjs';

const { withPage } = browserPerFile();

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
      assert.deepEqual(out.rows, ['DT:a', 'DD:x', 'DT:b', 'DD:', 'DT:c', 'DD:']);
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
