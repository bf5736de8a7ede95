// How the page fits the window in WebKitGTK, as drawn on the screen: in the smallest window the
// home view's composer rests under the panel with nothing of the content showing under it,
// nothing the user must reach left under it, and a line cut at its edge faded out; on a first
// start the tool line shows whole; every control the Tab key reaches is shown whole; every kind
// of control draws a focus ring in all four looks; and every mode of the account dialog shows
// its buttons without scrolling.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  busyMachine, CONTROLS, dialogFit, dialogTops, headerLayout, headingAtComposerEdge, homeGeometry, LONG_ACCOUNT, LOOKS,
  lookName, markRing, orphans, placeInPanel, scrollPanel, shownWhole, SMALLEST, tokenColour, wizardEdges,
} from '../page/fit_cases.mjs';
import { listeningPort } from '../page/setup.mjs';
import { inkPixels } from './pixels.mjs';
import { typeNewProvider } from './wizard.mjs';
import { browserPerFile, setViewport, VIEWPORT, withPage } from './session.mjs';

const env = browserPerFile();
const TAB = '\uE004';

async function withMachine(body, options = {}) {
  const proxy = await listeningPort();
  try {
    await withPage(env(), body, { prepare: busyMachine(proxy.port), ...options });
  } finally {
    await proxy.close();
  }
}

// The largest window the test's screen holds: 1800 by 1100 on a screen large enough, else a
// little less than the screen (1280 by 1024 in the test command).
const largest = async (page) => {
  const [w, h] = await page.run(() => [screen.width, screen.height]);
  return w >= 1840 && h >= 1180 ? { width: 1800, height: 1100 } : { width: 1260, height: 980 };
};

// Sets the look as a user does: the tone button, and the client card in the wizard (the import
// view is left shown).
async function setLook(page, look) {
  await page.show('import');
  await page.click('#tabNew');
  await page.click('.step[data-step="0"]');
  await page.click(`label.client-card.${look['kovra-client'] || 'codex'}`);
  if (await page.run(() => document.documentElement.dataset.tone) !== look['kovra-tone']) await page.click('#toneBtn');
}

async function check(page) {
  const before = await page.run(() => document.querySelectorAll('#chat .bubble-reply').length);
  await page.click('#checkBtn');
  await page.waitFor((n) => document.querySelectorAll('#chat .bubble-reply').length > n &&
    !document.getElementById('checkBtn').disabled, [before], { timeout: 60000, message: 'the check' });
}

async function showFor(page, view) {
  if (view === 'saved') {
    // The tab's list is drawn anew on every opening: what an earlier opening drew is marked
    // so that the new one is waited for.
    await page.show('import');
    await page.run(() => { for (const row of document.getElementById('rdList').children) row.dataset.old = '1'; });
    await page.click('#tabSaved');
    await page.waitFor(() => document.querySelector('#rdList > :not([data-old]) input[type="radio"]') !== null, [], { message: 'the saved choices' });
  } else {
    await page.show(view);
    if (view === 'import') await page.click('#tabNew');
  }
}

// The screen around a box, 6 pixels wider on every side, where a focus ring is drawn.
async function around(page, selector) {
  const rect = await page.screenRect(selector);
  assert.ok(rect, selector + ' has no area');
  return page.screen.grab({ x: rect.x - 6, y: rect.y - 6, width: rect.width + 12, height: rect.height + 12 });
}

function changedPixels(a, b) {
  let changed = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (Math.max(Math.abs(a.rgb[i] - b.rgb[i]), Math.abs(a.rgb[i + 1] - b.rgb[i + 1]), Math.abs(a.rgb[i + 2] - b.rgb[i + 2])) > 60) changed += 1;
  }
  return changed;
}

describe('how the page fits the window in WebKitGTK', () => {
  test('in the smallest window the composer rests under the panel, opaque, shades what goes on beneath it, and nothing stays under it', async () => {
    await withMachine(async (page) => {
      await setViewport(page.browser, SMALLEST.width, SMALLEST.height);
      await page.show('home');
      for (let i = 0; i < 3; i += 1) await check(page);
      await page.scrollTo('#allChecks summary');
      await page.click('#allChecks summary');
      for (const where of ['top', 'middle', 'end']) {
        await page.run(scrollPanel, where);
        await page.drawn();
        const g = await page.run(homeGeometry);
        assert.ok(Math.abs(g.dockBottom - g.windowBottom) < 1 && Math.abs(g.dockTop - g.panelBottom) < 1,
          `scrolled to the ${where}: the composer spans ${g.dockTop}–${g.dockBottom}, the panel ends at ${g.panelBottom}`);
        assert.equal(g.shaded, where !== 'end', `scrolled to the ${where}: the shade over the composer's edge`);
        if (where === 'end') assert.deepEqual(g.under, [], 'scrolled to the end, these stay under the composer');
        // Below the composer's card, down to the window's edge, nothing of the content shows.
        const strip = await page.mark(() => document.querySelector('.dock'));
        const dock = await page.screenRect(strip);
        const card = await page.screenRect('#composer');
        const gap = await page.screen.grab({ x: card.x, y: card.y + card.height + 1, width: card.width, height: dock.y + dock.height - card.y - card.height - 1 });
        assert.equal(inkPixels(gap, 24), 0, `scrolled to the ${where}: something shows under the composer`);
      }

      // The heading over the fix records, its middle 3 pixels above the composer's edge, is
      // drawn at full strength 40 pixels higher up and faded out at the edge.
      const ink = async (above) => {
        const strip = await page.run(headingAtComposerEdge, [above, 6]);
        await page.drawn();
        const [x, y] = await page.screenOrigin();
        return inkPixels(await page.screen.grab({ ...strip, x: x + strip.x, y: y + strip.y }), 100);
      };
      const clear = await ink(43);
      const atEdge = await ink(3);
      assert.ok(clear >= 20, `the heading is not drawn where it shows whole (${clear} pixels of ink)`);
      assert.equal(atEdge, 0, `the heading is drawn at full strength on the composer's edge (${atEdge} pixels)`);
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  test('on a first start in the smallest window the tool line shows whole, in every look', async () => {
    await withPage(env(), async (page) => {
      await setViewport(page.browser, SMALLEST.width, SMALLEST.height);
      for (const look of LOOKS) {
        await page.load(look);
        await page.run(() => document.fonts.ready.then(() => true));
        const place = await page.run(placeInPanel, '.view[data-view="home"] .tools');
        assert.ok(shownWhole(place), `${lookName(look)}: the tool line lies at ${place.top}–${place.bottom}, the panel shows ${place.roomTop}–${place.roomBottom}`);
        await page.assertPainted('.view[data-view="home"] .tools');
      }
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  test('the Tab key shows whole every control it reaches on the launch and proxy views', async () => {
    await withMachine(async (page) => {
      for (const size of [SMALLEST, VIEWPORT]) {
        await setViewport(page.browser, size.width, size.height);
        for (const view of ['launch', 'proxy']) {
          await page.show(view);
          // The exit check that the launch view starts holds its button disabled meanwhile.
          await page.waitFor(() => !document.getElementById('ipBtn').disabled, [], { message: 'the exit check' });
          await page.run(scrollPanel, 'top');
          await page.run((v) => document.querySelector(`.view[data-view="${v}"] h1`).focus(), view);
          const cut = [];
          let reached = 0;
          for (let i = 0; i < 30; i += 1) {
            await page.keys(['Tab']);
            const place = await page.run(placeInPanel);
            if (!place.inPanel) break;
            reached += 1;
            if (!shownWhole(place)) cut.push(`"${place.name}" at ${place.top}–${place.bottom}, the panel shows ${place.roomTop}–${place.roomBottom}`);
          }
          assert.deepEqual(cut, [], `${size.width}×${size.height}, ${view}`);
          assert.ok(reached >= 5, `${view}: the keyboard reached ${reached} controls`);
        }
      }
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  for (const look of LOOKS) {
    test(`every kind of control draws a focus ring (${lookName(look)})`, async () => {
      await withMachine(async (page) => {
        const missing = [];
        for (const control of CONTROLS) {
          await showFor(page, control.view);
          await page.run(() => document.activeElement && document.activeElement.blur());
          await page.run(markRing, control.selector);
          const target = control.selector;
          const holder = '[data-ring]';
          await page.run((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), holder);
          const plain = await around(page, holder);
          // Focus moved the way the keyboard moves it: after a key press, which makes the engine
          // draw focus rings, the control is focused.
          await page.browser.pressKeys(TAB);
          await page.run((s) => document.querySelector(s).focus(), target);
          const focused = await page.run((s) => document.activeElement === document.querySelector(s), target);
          const ring = await around(page, holder);
          const changed = changedPixels(plain, ring);
          // A ring of 2 pixels around the box changes about four times its width and height.
          const least = plain.width + plain.height;
          if (!focused || changed < least) missing.push(`${control.kind}: ${focused ? changed + ' pixels changed, at least ' + least : 'not focused'}`);
        }
        assert.deepEqual(missing, []);
      }, { storage: look });
    });
  }

  test('the column stands at the same place on views that scroll and that do not, also in a large window', async () => {
    await withPage(env(), async (page) => {
      // The test's screen (1280 by 1024) holds at most a window a little smaller than that.
      for (const size of [{ width: 1260, height: 980 }, VIEWPORT]) {
        await setViewport(page.browser, size.width, size.height);
        const places = {};
        for (const view of ['launch', 'faq', 'proxy', 'home']) {
          await page.show(view);
          places[view] = await page.run((v) => {
            const r = document.querySelector(`.view[data-view="${v}"]`).getBoundingClientRect();
            const panel = document.getElementById('panel');
            return [Math.round(r.left), Math.round(r.right), panel.scrollHeight > panel.clientHeight];
          }, view);
        }
        const scrolling = Object.values(places).map((p) => p[2]);
        const edges = new Set(Object.values(places).map((p) => p[0] + ' ' + p[1]));
        assert.equal(edges.size, 1, `${size.width}: the column moves between views: ${JSON.stringify(places)}`);
        if (size.width === VIEWPORT.width) assert.ok(scrolling.includes(true) && scrolling.includes(false), JSON.stringify(places));
      }
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  test('the signed-in header stays one line in every look and size', async () => {
    await withPage(env(), async (page) => {
      const big = await largest(page);
      const signedOut = (await page.run(headerLayout)).height;
      // The account as the service's answer draws it.
      await page.run((status) => renderAcct(status), LONG_ACCOUNT);
      for (const look of LOOKS) {
        await setLook(page, look);
        for (const size of [SMALLEST, VIEWPORT, big]) {
          await setViewport(page.browser, size.width, size.height);
          const at = `${lookName(look)}, ${size.width}×${size.height}`;
          const h = await page.run(headerLayout);
          assert.equal(h.height, signedOut, `${at}: the header is ${h.height} px high, signed out ${signedOut}`);
          assert.ok(Object.values(h.lines).every((n) => n === 1), `${at}: ${JSON.stringify(h.lines)}`);
          assert.deepEqual(h.clashes, [], at);
          assert.ok(h.mail && h.mail.ellipsis && h.mail.whole, `${at}: ${JSON.stringify(h.mail)}`);
          if (size === SMALLEST) {
            assert.equal(h.mail.cut, true, at);
            await page.assertPainted('#userMail');
            await page.assertPainted('#userBal');
            await page.saveScreenshot(`header-${lookName(look).replace(' ', '-')}-760x560`);
          }
        }
      }
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  test('the account dialog keeps its top while the user switches between the ways in', async () => {
    await withPage(env(), async (page) => {
      await setViewport(page.browser, SMALLEST.width, SMALLEST.height);
      await page.click('#lgOpen');
      await page.waitFor(() => document.getElementById('lgDlg').open);
      const first = await page.screenRect('#lgDlg [role="tablist"]');
      const tops = await page.run(dialogTops);
      for (const mode of ['code', 'register', 'password', 'register']) {
        await page.click(`[data-lg="${mode}"]`);
        const rect = await page.screenRect('#lgDlg [role="tablist"]');
        assert.deepEqual([rect.x, rect.y], [first.x, first.y], mode + ': the tab row moved on the screen');
        assert.deepEqual(await page.run(dialogTops), tops, mode + ': the dialog moved');
        assert.deepEqual(await page.run(dialogFit), { scrolls: false, outside: [] }, mode);
      }
      await page.click('#lgCancel');
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  test('in a large window the wizard is one column, and deleting a provider is asked with a title and a red "删除"', async () => {
    await withPage(env(), async (page) => {
      const big = await largest(page);
      await setViewport(page.browser, big.width, big.height);
      await page.show('import');
      const e = await page.run(wizardEdges);
      for (const [name, edges] of Object.entries(e)) {
        assert.ok(Math.abs(edges[0] - e.steps[0]) <= 1 && Math.abs(edges[1] - e.steps[1]) <= 1, `${JSON.stringify(e)} (${name})`);
      }
      await page.assertPainted('.pane[data-pane="0"] h1');
      await page.saveScreenshot(`wizard-${big.width}x${big.height}`);

      await typeNewProvider(page);
      await page.click('#provSave');
      await page.waitFor(() => document.getElementById('provForm').hidden);
      for (const tone of ['dark', 'light']) {
        if (await page.run(() => document.documentElement.dataset.tone) !== tone) await page.click('#toneBtn');
        await page.click('#provDel');
        await page.waitFor(() => document.getElementById('askDlg').open);
        await page.assertPainted('#askTitle');
        assert.equal(await page.text('#askTitle'), '删除服务商');
        const [fill, err] = await page.run((name) => [getComputedStyle(document.getElementById('askYes')).backgroundColor,
          getComputedStyle(document.documentElement).getPropertyValue(name).trim()], '--err');
        assert.equal(fill, await page.run(tokenColour, '--err'), `${tone}: "删除" is ${fill}, the error colour ${err}`);
        await page.assertDrawnAsStyled('#askYes', '#askDlg');
        await page.click('#askNo');
        await page.waitFor(() => !document.getElementById('askDlg').open);
      }
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  test('no text ends with a line of one character, on any view, in the smallest and the largest window', async () => {
    await withMachine(async (page) => {
      await page.show('home');
      await check(page);
      await page.click('#chat .bubble-reply .plan-all button');
      await page.waitFor(() => document.querySelector('#chat .plan-outcome').textContent !== '', [], { message: 'the fixes' });
      await check(page);
      await page.run(() => { document.getElementById('allChecks').open = true; });
      for (const size of [SMALLEST, await largest(page)]) {
        await setViewport(page.browser, size.width, size.height);
        for (const view of ['home', 'launch', 'zh', 'import', 'saved', 'proxy', 'diagnose', 'install', 'version', 'faq']) {
          await showFor(page, view);
          await page.run(() => { for (const fold of document.querySelectorAll('details')) fold.open = true; });
          assert.deepEqual(await page.run(orphans), [], `${view}, ${size.width}×${size.height}`);
        }
      }
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });

  test('in the smallest window every mode of the account dialog shows its buttons and message without scrolling', async () => {
    await withPage(env(), async (page) => {
      await setViewport(page.browser, SMALLEST.width, SMALLEST.height);
      await page.click('#lgOpen');
      await page.waitFor(() => document.getElementById('lgDlg').open);
      for (const mode of ['password', 'code', 'register']) {
        await page.click(`[data-lg="${mode}"]`);
        await page.click('#lgSubmit');
        await page.waitFor(() => /\berr\b/.test(document.getElementById('lgMsg').className), [], { message: 'the error line' });
        const fit = await page.run(dialogFit);
        assert.deepEqual(fit, { scrolls: false, outside: [] }, mode);
        await page.assertPainted('#lgSubmit');
      }
      await page.click('#lgCancel');
      await setViewport(page.browser, VIEWPORT.width, VIEWPORT.height);
    });
  });
});
