// How the page fits the window, in headless Chromium against the real back end: the home view's
// composer under the panel with nothing the user must reach left under it and a shade over its
// edge while the view goes on beneath, the tool line whole on a first start in the smallest
// window, every control the Tab key reaches shown whole, a focus ring on every kind of control
// in all four looks, dialogs whose buttons fit the smallest window, the column in the middle of
// a large window and in the same place on every view, and a plan card that stays put when the
// progress box hides.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { readPng, inkPixels } from '../webkit/pixels.mjs';
import {
  busyMachine, CONTROLS, dialogFit, dialogTops, HEADER_SIZES, headerLayout, headingAtComposerEdge, homeGeometry,
  LONG_ACCOUNT, LOOKS, lookName, markRing, orphans, placeInPanel, scrollPanel, shownWhole, SMALLEST, tokenColour, wizardEdges,
} from './fit_cases.mjs';
import { browserPerFile } from './harness.mjs';
import { listeningPort, withBridgePage } from './setup.mjs';

const files = browserPerFile();
const withFit = (body, options) => withBridgePage(files.browser(), body, options);

async function withMachine(body, options = {}) {
  const proxy = await listeningPort();
  try {
    await withFit(body, { prepare: busyMachine(proxy.port), ...options });
  } finally {
    await proxy.close();
  }
}

async function check(page) {
  const before = await page.$$eval('#chat .bubble-reply', (r) => r.length);
  await page.click('#checkBtn');
  await page.waitForFunction((n) => document.querySelectorAll('#chat .bubble-reply').length > n &&
    !document.getElementById('checkBtn').disabled, before, { timeout: 60000 });
}

// Focus moved the way the keyboard moves it: after a key press, which makes the engine draw
// focus rings, the control is focused.
async function keyboardFocus(page, selector) {
  await page.keyboard.press('Tab');
  await page.focus(selector);
}

// What of the look of the box marked data-ring can show focus, and the colour behind it; with
// the tag and type of the focused element.
const ringLook = (page, selector) => page.evaluate(([mark, s]) => {
  (0, eval)('(' + mark + ')')(s);
  const holder = document.querySelector('[data-ring]');
  const style = getComputedStyle(holder);
  let ground = holder.parentElement;
  while (ground && /, 0\)$|transparent/.test(getComputedStyle(ground).backgroundColor)) ground = ground.parentElement;
  return {
    tag: document.activeElement.tagName + ':' + (document.activeElement.type || ''),
    outline: style.outlineStyle === 'none' || parseFloat(style.outlineWidth) < 1 ? null : style.outlineColor,
    shadow: style.boxShadow === 'none' ? null : style.boxShadow,
    border: style.borderColor,
    ground: getComputedStyle(ground || document.body).backgroundColor,
  };
}, [String(markRing), selector]);

// WCAG contrast of two CSS colours (rgb/rgba, alpha ignored).
function contrast(a, b) {
  const lum = (text) => {
    const [r, g, bl] = text.match(/[\d.]+/g).slice(0, 3).map((c) => {
      const v = Number(c) / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Presses Tab from the view's heading until the focus leaves the panel; answers where each
// control it reached was then (placeInPanel).
async function tabThrough(page, view) {
  await page.evaluate(scrollPanel, 'top');
  await page.focus(`.view[data-view="${view}"] h1`);
  const places = [];
  for (let i = 0; i < 80; i += 1) {
    await page.keyboard.press('Tab');
    // The shade over the composer follows the panel's scroll event, which comes with the next frame.
    await drawn(page);
    const place = await page.evaluate(placeInPanel);
    if (!place.inPanel) break;
    places.push(place);
  }
  return places;
}

// Waits until the page has drawn two more frames (what a scroll sets off is done).
const drawn = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

// Waits until the view's fade has ended: it moves the view while it runs.
const settled = (page) => page.waitForFunction(() => document.getAnimations().length === 0);

async function showFor(page, view) {
  if (view === 'saved') {
    // The tab's list is drawn anew on every opening: what an earlier opening drew is marked
    // so that the new one is waited for.
    await page.evaluate(() => show('import'));
    await page.evaluate(() => { for (const row of document.getElementById('rdList').children) row.dataset.old = '1'; });
    await page.click('#tabSaved');
    await page.waitForSelector('#rdList > :not([data-old]) input[type="radio"]');
  } else {
    await page.evaluate((v) => show(v), view);
    if (view === 'import') await page.click('#tabNew');
  }
  await settled(page);
}

describe('how the page fits the window', () => {
  test('the composer rests under the panel, shades what goes on beneath it, and nothing the user must reach stays under it', async () => {
    await withMachine(async ({ page }) => {
      for (const size of [SMALLEST, { width: 900, height: 660 }]) {
        await page.setViewportSize(size);
        await page.evaluate(() => show('home'));
        await settled(page);
        const at = size.width + '×' + size.height;
        if (size === SMALLEST) {
          for (let i = 0; i < 3; i += 1) await check(page);
          await page.click('#allChecks summary');
        }
        for (const where of ['top', 'middle', 'end']) {
          await page.evaluate(scrollPanel, where);
          await drawn(page);
          const g = await page.evaluate(homeGeometry);
          assert.ok(Math.abs(g.dockBottom - g.windowBottom) < 1 && Math.abs(g.dockTop - g.panelBottom) < 1,
            `${at}, scrolled to the ${where}: the composer spans ${g.dockTop}–${g.dockBottom}, the panel ends at ${g.panelBottom}`);
          // The view goes on beneath the composer until the end, and the composer's edge says so.
          assert.equal(g.shaded, where !== 'end', `${at}, scrolled to the ${where}: the shade over the composer's edge`);
          if (where === 'end') assert.deepEqual(g.under, [], at + ': scrolled to the end, these stay under the composer');
        }

        // Every control the keyboard reaches is moved clear of the composer and its shade.
        await page.evaluate(scrollPanel, 'top');
        const places = await tabThrough(page, 'home');
        for (const place of places) {
          assert.ok(shownWhole(place), `${at}: "${place.name}" has the focus at ${place.top}–${place.bottom}, the panel shows ${place.roomTop}–${place.roomBottom}`);
        }
        assert.ok(places.length >= 10, at + ': the keyboard reached only ' + places.map((p) => p.name).join(', '));
      }
    });
  });

  test('the keyboard shows whole every control it reaches on the launch and proxy views', async () => {
    await withMachine(async ({ page }) => {
      for (const size of [SMALLEST, { width: 900, height: 660 }]) {
        await page.setViewportSize(size);
        for (const view of ['launch', 'proxy']) {
          await showFor(page, view);
          // The exit check that the launch view starts holds its button disabled meanwhile.
          await page.waitForFunction(() => !document.getElementById('ipBtn').disabled);
          const places = await tabThrough(page, view);
          const cut = places.filter((place) => !shownWhole(place))
            .map((p) => `"${p.name}" at ${p.top}–${p.bottom}, the panel shows ${p.roomTop}–${p.roomBottom}`);
          assert.deepEqual(cut, [], `${size.width}×${size.height}, ${view}`);
          assert.ok(places.length >= 5, view + ': the keyboard reached only ' + places.map((p) => p.name).join(', '));
        }
      }
    });
  });

  test('on a first start in the smallest window the tool line shows whole, in every look', async () => {
    for (const look of LOOKS) {
      await withFit(async ({ page }) => {
        await page.setViewportSize(SMALLEST);
        await page.waitForSelector('#fixList li');
        await page.evaluate(() => document.fonts.ready.then(() => true));
        const place = await page.evaluate(placeInPanel, '.view[data-view="home"] .tools');
        assert.ok(shownWhole(place), `${lookName(look)}: the tool line lies at ${place.top}–${place.bottom}, the panel shows ${place.roomTop}–${place.roomBottom}`);
      }, { storage: look });
    }
  });

  test('the composer\'s top edge fades out a line cut there', async () => {
    await withMachine(async ({ page }) => {
      await page.setViewportSize(SMALLEST);
      for (let i = 0; i < 2; i += 1) await check(page);
      // The heading over the fix records, its middle 3 pixels above the composer's edge, is
      // drawn at full strength 40 pixels higher up and faded out at the edge.
      const ink = async (above) => {
        const strip = await page.evaluate(headingAtComposerEdge, [above, 6]);
        await drawn(page);
        return inkPixels(readPng(await page.screenshot({ clip: strip })), 100);
      };
      const clear = await ink(43);
      const atEdge = await ink(3);
      assert.ok(clear >= 20, `the heading is not drawn where it shows whole (${clear} pixels of ink)`);
      assert.equal(atEdge, 0, `the heading is drawn at full strength on the composer's edge (${atEdge} pixels)`);
    });
  });

  test('the newest answer stays in place when the progress box hides', async () => {
    await withMachine(async ({ page }) => {
      for (let i = 0; i < 3; i += 1) {
        await page.click('#checkBtn');
        await page.waitForFunction(() => document.getElementById('ckStage').textContent === '完成', null, { timeout: 60000 });
        const top = () => page.evaluate(() => document.querySelector('#chat .bubble-reply:last-child').getBoundingClientRect().top);
        const before = await top();
        await page.waitForFunction(() => document.getElementById('ck').hidden);
        assert.equal(await top(), before, 'check ' + (i + 1));
      }
    });
  });

  for (const look of LOOKS) {
    test(`every kind of control shows a focus ring (${lookName(look)})`, async () => {
      await withMachine(async ({ page }) => {
        const missing = [];
        for (const control of CONTROLS) {
          await showFor(page, control.view);
          await page.evaluate(() => document.activeElement && document.activeElement.blur());
          const plain = await ringLook(page, control.selector);
          await keyboardFocus(page, control.selector);
          const focused = await ringLook(page, control.selector);
          const shown = [focused.outline, focused.shadow, focused.border].filter(Boolean).join(' | ');
          const colour = focused.outline || (focused.shadow && focused.shadow.match(/rgba?\([^)]*\)/)[0]);
          const before = [plain.outline, plain.shadow, plain.border].filter(Boolean).join(' | ');
          if (!colour || shown === before || contrast(colour, focused.ground) < 3) {
            missing.push(`${control.kind} (${focused.tag}): ${shown} on ${focused.ground}`);
          }
        }
        assert.deepEqual(missing, []);
      }, { storage: look });
    });
  }

  test('in the smallest window every mode of the account dialog shows its buttons and its message without scrolling', async () => {
    await withFit(async ({ page }) => {
      await page.setViewportSize(SMALLEST);
      await page.click('#lgOpen');
      for (const mode of ['password', 'code', 'register']) {
        await page.click(`[data-lg="${mode}"]`);
        // Submitting empty writes an error into the message line (the longest form it takes).
        await page.click('#lgSubmit');
        await page.waitForFunction(() => /\berr\b/.test(document.getElementById('lgMsg').className), null, { timeout: 15000 });
        const fit = await page.evaluate(dialogFit);
        assert.deepEqual(fit, { scrolls: false, outside: [] }, mode);
      }
    });
  });

  test('the column stands in the middle of a large window and at the same place on every view', async () => {
    await withFit(async ({ page }) => {
      for (const size of [{ width: 1800, height: 1100 }, { width: 900, height: 660 }, SMALLEST]) {
        await page.setViewportSize(size);
        const places = {};
        for (const view of ['home', 'zh', 'launch', 'import', 'proxy', 'diagnose', 'install', 'version', 'faq']) {
          await page.evaluate((v) => show(v), view);
          places[view] = await page.evaluate((v) => {
            const panel = document.getElementById('panel');
            const r = document.querySelector(`.view[data-view="${v}"]`).getBoundingClientRect();
            const p = panel.getBoundingClientRect();
            return { left: Math.round(r.left), right: Math.round(r.right), panelLeft: p.left, panelRight: p.right };
          }, view);
        }
        const edges = new Set(Object.values(places).map((p) => p.left + ' ' + p.right));
        assert.equal(edges.size, 1, `${size.width}: the column moves between views: ${JSON.stringify(places)}`);
        if (size.width === 1800) {
          const { left, right, panelLeft, panelRight } = places.home;
          assert.ok(Math.abs((left - panelLeft) - (panelRight - right)) <= 12, `the column is not in the middle: ${JSON.stringify(places.home)}`);
        }
      }
    });
  });

  test('the signed-in header stays one line in every look and size, the e-mail cut short or left out', async () => {
    await withFit(async ({ page }) => {
      await page.setViewportSize(SMALLEST);
      const signedOut = (await page.evaluate(headerLayout)).height;
      await page.route('**/invoke/account_me', (route) => route.fulfill({ json: LONG_ACCOUNT }));
      await page.evaluate(() => refreshAcct());
      await page.waitForSelector('#userChip:not([hidden])');
      assert.equal(await page.textContent('#userBal'), '余额 ¥1234.56');
      for (const look of LOOKS) {
        // The look as a user sets it: the tone button, and the client chosen in the wizard, which
        // also names it in the header while the import view shows.
        await page.evaluate(() => show('import'));
        await page.click(`label.client-card.${look['kovra-client'] || 'codex'}`);
        if (await page.evaluate(() => document.documentElement.dataset.tone) !== look['kovra-tone']) await page.click('#toneBtn');
        for (const view of ['import', 'home']) {
          await page.evaluate((v) => show(v), view);
          for (const size of HEADER_SIZES) {
            await page.setViewportSize(size);
            const at = `${lookName(look)}, ${view}, ${size.width}×${size.height}`;
            const h = await page.evaluate(headerLayout);
            assert.equal(h.height, signedOut, `${at}: the header is ${h.height} px high, signed out ${signedOut}`);
            assert.ok(Object.values(h.lines).every((n) => n === 1), `${at}: ${JSON.stringify(h.lines)}`);
            assert.deepEqual(h.clashes, [], at);
            if (size.width === 600) {
              assert.equal(h.mail, null, at + ': no room, yet the e-mail shows');
            } else {
              assert.ok(h.mail, at + ': the e-mail is left out');
              assert.ok(h.mail.ellipsis && h.mail.whole, `${at}: ${JSON.stringify(h.mail)}`);
              if (size === SMALLEST) assert.equal(h.mail.cut, true, at + ': the long e-mail is not cut short');
              if (size.width === 1800) assert.equal(h.mail.cut, false, at + ': the e-mail is cut short with room to spare');
            }
          }
        }
      }
      assert.equal(await page.getAttribute('#userMail', 'title'), 'a***@some-long-company-domain.example.com');
    });
  });

  test('the account dialog keeps its top while the user switches between the ways in', async () => {
    await withFit(async ({ page }) => {
      for (const size of [SMALLEST, { width: 900, height: 660 }, { width: 1800, height: 1100 }]) {
        await page.setViewportSize(size);
        await page.click('#lgOpen');
        const first = await page.evaluate(dialogTops);
        for (const mode of ['code', 'register', 'password', 'register', 'code']) {
          await page.click(`[data-lg="${mode}"]`);
          assert.deepEqual(await page.evaluate(dialogTops), first, `${size.width}×${size.height}, ${mode}: the dialog and its tab row moved`);
          assert.deepEqual(await page.evaluate(dialogFit), { scrolls: false, outside: [] }, `${size.width}, ${mode}`);
        }
        await page.click('#lgCancel');
      }
    });
  });

  test('the wizard\'s step row, panes and action bar share one column at every size', async () => {
    await withFit(async ({ page }) => {
      await page.click('.nav[data-go="import"]');
      for (const size of [{ width: 1800, height: 1100 }, { width: 900, height: 660 }, SMALLEST]) {
        await page.setViewportSize(size);
        const e = await page.evaluate(wizardEdges);
        for (const [name, edges] of Object.entries(e)) {
          assert.ok(Math.abs(edges[0] - e.steps[0]) <= 1 && Math.abs(edges[1] - e.steps[1]) <= 1,
            `${size.width}×${size.height}: ${JSON.stringify(e)} (${name})`);
        }
      }
    });
  });

  test('the question before deleting a provider has a title and its "删除" in the error colour, in every look', async () => {
    await withFit(async ({ page }) => {
      await page.click('.nav[data-go="import"]');
      await page.click('label.client-card.codex');
      await page.click('#next');
      await page.selectOption('#prov', 'add');
      await page.fill('#provName', '测试中转');
      await page.fill('#provUrl', 'http://127.0.0.1:7');
      await page.click('#provSave');
      await page.waitForFunction(() => document.getElementById('provForm').hidden);
      for (const look of LOOKS) {
        if (await page.evaluate(() => document.documentElement.dataset.tone) !== look['kovra-tone']) await page.click('#toneBtn');
        await page.click('.step[data-step="0"]');
        await page.click(`label.client-card.${look['kovra-client'] || 'codex'}`);
        await page.click('#next');
        await page.click('#provDel');
        await page.waitForFunction(() => document.getElementById('askDlg').open);
        const q = await page.evaluate(() => {
          const title = document.getElementById('askTitle');
          const yes = getComputedStyle(document.getElementById('askYes'));
          return {
            title: title.getClientRects().length ? title.textContent : null,
            labelled: document.getElementById('askDlg').getAttribute('aria-labelledby'),
            font: getComputedStyle(title).font === getComputedStyle(document.getElementById('lgTitle')).font,
            fill: yes.backgroundColor,
            text: yes.color,
          };
        });
        const err = await page.evaluate(tokenColour, '--err');
        assert.deepEqual({ title: q.title, labelled: q.labelled, font: q.font, fill: q.fill },
          { title: '删除服务商', labelled: 'askTitle', font: true, fill: err }, lookName(look));
        assert.ok(contrast(q.fill, q.text) >= 3, `${lookName(look)}: ${q.text} on ${q.fill}`);
        await page.click('#askNo');
      }
    });
  });

  test('no text ends with a line of one character, on any view at any size, after a check and its fixes', async () => {
    await withMachine(async ({ page }) => {
      await check(page);
      await page.click('#chat .bubble-reply .plan-all button');
      await page.waitForFunction(() => document.querySelector('#chat .plan-outcome').textContent !== '');
      await check(page);
      await page.click('#allChecks summary');
      for (const size of [SMALLEST, { width: 900, height: 660 }, { width: 1800, height: 1100 }]) {
        await page.setViewportSize(size);
        for (const view of ['home', 'launch', 'zh', 'import', 'saved', 'proxy', 'diagnose', 'install', 'version', 'faq']) {
          await showFor(page, view);
          await page.evaluate(() => { for (const fold of document.querySelectorAll('details')) fold.open = true; });
          assert.deepEqual(await page.evaluate(orphans), [], `${view}, ${size.width}×${size.height}`);
        }
      }
    });
  });

  test('a done fix reads "已完成" clearly in every look, not faded like a button not usable yet', async () => {
    await withMachine(async ({ page }) => {
      await check(page);
      const card = '#chat .bubble-reply .plan';
      await page.click(card + ' .plan-all button');
      await page.waitForFunction((sel) => [...document.querySelectorAll(sel)].some((b) => b.textContent === '已完成'),
        card + ' .plan-fixes button');
      for (const look of LOOKS) {
        await page.evaluate(() => show('import'));
        await page.click(`label.client-card.${look['kovra-client'] || 'codex'}`);
        if (await page.evaluate(() => document.documentElement.dataset.tone) !== look['kovra-tone']) await page.click('#toneBtn');
        await page.evaluate(() => show('home'));
        await settled(page);
        const done = await page.evaluate((sel) => {
          const button = [...document.querySelectorAll(sel)].find((b) => b.textContent === '已完成');
          let opacity = 1;
          for (let node = button; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
          let ground = button;
          while (ground && /, 0\)$|transparent/.test(getComputedStyle(ground).backgroundColor)) ground = ground.parentElement;
          return { opacity, text: getComputedStyle(button).color, ground: getComputedStyle(ground || document.body).backgroundColor };
        }, card + ' .plan-fixes button');
        assert.equal(done.opacity, 1, lookName(look));
        assert.ok(contrast(done.text, done.ground) >= 4.5, `${lookName(look)}: ${done.text} on ${done.ground}`);
      }
    });
  });

  test('a connected tool\'s status tag keeps the model and its key hint on one line, level in both cards', async () => {
    await withFit(async ({ page }) => {
      await page.route('**/invoke/status', (route) => route.fulfill({ json: [
        { target: 'codex', installed: true, connected: false },
        { target: 'claude', installed: true, connected: true, provider: 'Kovra 中转站', model: 'claude-sonnet-4-5-20250929', key_hint: '••••3333' },
      ] }));
      await page.reload();
      await page.waitForSelector('#fixList li');
      await page.click('.nav[data-go="import"]');
      await page.waitForFunction(() => document.getElementById('tag-claude').textContent.includes('3333'));
      // The Claude card, two lines taller, sets the height of both cards.
      const tags = await page.evaluate(() => ['codex', 'claude'].map((target) => {
        const tag = document.getElementById('tag-' + target);
        const card = tag.closest('.client-card').getBoundingClientRect();
        return Math.round(tag.getBoundingClientRect().top - card.top);
      }));
      assert.equal(tags[0], tags[1], 'the status tags stand at ' + tags.join(' and ') + ' pixels below the cards\' tops');
      const lines = await page.evaluate(() => {
        const tag = document.getElementById('tag-claude');
        const key = tag.querySelector('.mono');
        const at = tag.textContent.indexOf('claude-sonnet');
        const walker = document.createTreeWalker(tag, NodeFilter.SHOW_TEXT);
        let seen = 0;
        for (let text = walker.nextNode(); text; text = walker.nextNode()) {
          if (at < seen + text.data.length) {
            const range = document.createRange();
            range.setStart(text, at - seen);
            range.setEnd(text, at - seen + 1);
            return [Math.round(range.getBoundingClientRect().top), Math.round(key.getBoundingClientRect().top)];
          }
          seen += text.data.length;
        }
        return null;
      });
      // Faces differ in where their boxes start; a line is 19 pixels high.
      assert.ok(Math.abs(lines[0] - lines[1]) < 8, 'the key hint stands on a line of its own: ' + lines.join(' / '));
    });
  });
});
