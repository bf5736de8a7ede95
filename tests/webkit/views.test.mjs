// Every view in WebKitGTK, the engine of the program's window, in both tones and both client
// modes: each is reached, its heading is drawn on the screen, the rail's labels stay on one line
// (also in the narrow rail below 820 pixels), and nothing is wider than the window. With
// KOVRA_SCREENS set, a screenshot of each is left in that folder for people to look at.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { browserPerFile, setViewport, VIEWPORT, withPage } from './session.mjs';

const env = browserPerFile();

const VIEWS = ['home', 'zh', 'launch', 'import', 'proxy', 'diagnose', 'install', 'version', 'faq'];
const LOOKS = [
  { tone: 'dark', client: null }, { tone: 'light', client: null },
  { tone: 'dark', client: 'claude' }, { tone: 'light', client: 'claude' },
];
const storageOf = ({ tone, client }) => (client ? { 'kovra-tone': tone, 'kovra-client': client } : { 'kovra-tone': tone });
const nameOf = ({ tone, client }) => `${tone}-${client || 'codex'}`;

// What each view shows once its loader's answer is in.
const LOADED = {
  launch: () => /^出口/.test(document.getElementById('ipSum').textContent),
  proxy: () => document.getElementById('pxInfo').children.length === 8,
  version: () => document.getElementById('vrInfo').children.length === 10,
};

// Rail labels that take more than one line.
const brokenRailLabels = (page) => page.run(() => [...document.querySelectorAll('.nav span')]
  .filter((label) => {
    const range = document.createRange();
    range.selectNodeContents(label);
    return range.getClientRects().length !== 1;
  }).map((label) => label.textContent));

const overflowing = (page) => page.run(() => document.documentElement.scrollWidth > innerWidth ||
  document.getElementById('panel').scrollWidth > document.getElementById('panel').clientWidth);

describe('every view in WebKitGTK', () => {
  for (const look of LOOKS) {
    test(`${look.tone} tone, ${look.client || 'codex'} mode`, async () => {
      await withPage(env(), async (page) => {
        const mode = await page.run(() => [document.documentElement.dataset.tone, document.documentElement.dataset.mode]);
        assert.deepEqual(mode, [look.tone, look.client || 'codex']);
        for (const view of VIEWS) {
          await page.show(view);
          if (LOADED[view]) await page.waitFor(LOADED[view], [], { message: view + ' loaded' });
          await page.assertPainted(`.view[data-view="${view}"] h1:not([hidden])`);
          if (view === 'launch') await page.assertPainted('#ipSum');
          assert.deepEqual(await brokenRailLabels(page), [], view);
          assert.equal(await overflowing(page), false, view + ' is wider than the window');
          await page.saveScreenshot(`${nameOf(look)}-${view}`);
        }

        // The import view's second tab and the account dialog.
        await page.show('import');
        await page.click('#tabSaved');
        await page.waitText('#rdList', /还没有导入过/);
        await page.saveScreenshot(`${nameOf(look)}-import-saved`);
        await page.click('#lgOpen');
        await page.waitFor(() => document.getElementById('lgDlg').open);
        await page.assertPainted('#lgTitle');
        await page.saveScreenshot(`${nameOf(look)}-account`);
        await page.click('#lgCancel');
        await page.waitFor(() => !document.getElementById('lgDlg').open);

        // The narrow window: the rail is narrower and its labels still hold on one line.
        for (const width of [819, 760]) {
          await setViewport(env().browser, width);
          await page.show('home');
          assert.deepEqual(await brokenRailLabels(page), [], width + ' pixels wide');
          assert.equal(await overflowing(page), false, width + ' pixels wide');
          await page.saveScreenshot(`${nameOf(look)}-home-${width}`);
        }
        await setViewport(env().browser, VIEWPORT.width);
      }, { storage: storageOf(look) });
    });
  }
});
