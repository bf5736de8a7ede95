// What the fit tests of both engines (tests/page in Chromium, tests/webkit in WebKitGTK) share:
// the looks, a machine with something to show everywhere, the kinds of controls, and the
// measures taken inside the page (functions run in the page, in either engine).
import { join } from 'node:path';
import { writeFile } from './setup.mjs';

export const SMALLEST = { width: 760, height: 560 };

export const LOOKS = [
  { 'kovra-tone': 'dark' }, { 'kovra-tone': 'light' },
  { 'kovra-tone': 'dark', 'kovra-client': 'claude' }, { 'kovra-tone': 'light', 'kovra-client': 'claude' },
];
export const lookName = (look) => look['kovra-tone'] + ' ' + (look['kovra-client'] || 'codex');

// A machine whose check offers fixes (plan and finding buttons), with a backup of Codex's
// configuration, so that the saved tab offers a radio button. `proxyPort` answers as a proxy.
export const busyMachine = (proxyPort) => (home) => {
  writeFile(join(home, '.codex', 'config.toml'), '[windows]\nsandbox = "elevated"\n');
  writeFile(join(home, '.codex', '.env'), 'HTTPS_PROXY=http://127.0.0.1:1\n');
  writeFile(join(home, '.platform', 'proxy-settings'), `ProxyEnable=0\nProxyServer=127.0.0.1:${proxyPort}\n`);
  writeFile(join(home, '.kovra', 'backup', 'codex', 'manifest.json'), '[]');
};

// Every kind of focusable control: the view that shows it ("saved": the import view's second
// tab) and the control.
export const CONTROLS = [
  { kind: 'rail button', view: 'home', selector: '.nav[data-go="zh"]' },
  { kind: 'header button', view: 'home', selector: '#lgOpen' },
  { kind: 'icon button', view: 'home', selector: '#toneBtn' },
  { kind: 'primary button', view: 'home', selector: '#checkBtn' },
  { kind: 'link', view: 'home', selector: '.tools .link' },
  { kind: 'composer text box', view: 'home', selector: '#ask' },
  { kind: 'fold', view: 'zh', selector: '.view[data-view="zh"] summary' },
  { kind: 'text field', view: 'proxy', selector: '#pxUrl' },
  { kind: 'number field', view: 'launch', selector: '#monSec' },
  { kind: 'check box', view: 'launch', selector: '#monCli' },
  { kind: 'ticked check box', view: 'launch', selector: '#monAuto' },
  { kind: 'tab', view: 'import', selector: '#tabSaved' },
  { kind: 'step button', view: 'import', selector: '.step[data-step="0"]' },
  { kind: 'client card', view: 'import', selector: 'input[name="client"][value="codex"]' },
  { kind: 'selection list', view: 'saved', selector: '#rdTarget' },
  { kind: 'radio button', view: 'saved', selector: '#rdList input[type="radio"]' },
];

// In the page: where the composer's dock is against the panel and the window, whether the shade
// over the composer's top edge is drawn, and what of the home view (outside the dock) lies past
// the edge where the panel stops showing it: the dock's top or the panel's bottom.
export function homeGeometry() {
  const panel = document.getElementById('panel').getBoundingClientRect();
  const dockNode = document.querySelector('.dock');
  const dock = dockNode.getBoundingClientRect();
  const edge = Math.min(panel.bottom, dock.top);
  const shade = getComputedStyle(dockNode, '::before');
  const things = document.querySelectorAll('.view[data-view="home"] :is(button, summary, textarea, .note, .lead, .slot, .plan-note, li, h2)');
  const under = [...things].filter((node) => !node.closest('.dock') && node.getClientRects().length > 0)
    .filter((node) => node.getBoundingClientRect().bottom > edge + 0.5)
    .map((node) => node.tagName + ' ' + node.textContent.trim().slice(0, 30));
  return {
    windowBottom: innerHeight,
    panelBottom: panel.bottom,
    dockTop: dock.top,
    dockBottom: dock.bottom,
    shaded: shade.content !== 'none' && shade.visibility === 'visible' && parseFloat(shade.height) >= 12,
    under,
  };
}

// In the page: the part of the panel that shows content whole, from its top edge down to its
// bottom edge, or to the composer's top edge less the shade drawn over it; and the box of
// `selector`, else of the focused element, with a short name for messages. `inPanel`: the
// element is in the panel (not in the composer, the header or the rail).
export function placeInPanel(selector) {
  const node = selector ? document.querySelector(selector) : document.activeElement;
  const panel = document.getElementById('panel');
  const p = panel.getBoundingClientRect();
  let roomBottom = p.top + panel.clientTop + panel.clientHeight;
  const dock = document.querySelector('.dock');
  if (dock && dock.getClientRects().length > 0) {
    const shade = getComputedStyle(dock, '::before');
    const fade = shade.content !== 'none' && shade.visibility === 'visible' ? parseFloat(shade.height) || 0 : 0;
    roomBottom = Math.min(roomBottom, dock.getBoundingClientRect().top - fade);
  }
  const r = node ? node.getBoundingClientRect() : { top: 0, bottom: 0 };
  const name = node ? (node.getAttribute('aria-label') || node.textContent || node.id || node.tagName).trim().slice(0, 24) : '';
  return {
    name,
    id: node && node.id,
    top: r.top,
    bottom: r.bottom,
    roomTop: p.top + panel.clientTop,
    roomBottom,
    inPanel: !!node && panel.contains(node) && !node.closest('.dock'),
    scrollTop: panel.scrollTop,
  };
}

// Whole inside the room that placeInPanel measured (half a pixel of rounding allowed).
export const shownWhole = (place) => place.top >= place.roomTop - 0.5 && place.bottom <= place.roomBottom + 0.5;

// In the page: scrolls the panel so that the middle of the heading over the fix records lies
// `above` pixels above the top edge of the composer; answers the strip of `height` pixels around
// that middle, over the start of the heading's text, in the page's coordinates.
export function headingAtComposerEdge([above, height]) {
  const panel = document.getElementById('panel');
  const heading = [...document.querySelectorAll('.view[data-view="home"] h2')].find((h) => h.textContent === '修复记录');
  const edge = () => document.querySelector('.dock').getBoundingClientRect().top;
  const box = heading.getBoundingClientRect();
  panel.scrollTop += box.top + box.height / 2 - (edge() - above);
  const now = heading.getBoundingClientRect();
  return { x: Math.ceil(now.left), y: Math.round(now.top + now.height / 2 - height / 2), width: 64, height };
}

// In the page: scrolls the panel to its 'top', 'middle' or 'end'.
export function scrollPanel(where) {
  const panel = document.getElementById('panel');
  panel.scrollTop = where === 'end' ? panel.scrollHeight : where === 'middle' ? panel.scrollHeight / 2 - panel.clientHeight / 2 : 0;
}

// In the page: whether the open account dialog scrolls, and which of its buttons and its message
// line lie outside what it and the window show.
export function dialogFit() {
  const dialog = document.getElementById('lgDlg');
  const box = dialog.getBoundingClientRect();
  const outside = [...dialog.querySelectorAll('button, #lgMsg')]
    .filter((node) => node.getClientRects().length > 0)
    .filter((node) => {
      const r = node.getBoundingClientRect();
      return r.top < Math.max(0, box.top) || r.bottom > Math.min(innerHeight, box.bottom);
    }).map((node) => node.textContent);
  return { scrolls: dialog.scrollHeight > dialog.clientHeight, outside };
}

// In the page: marks the box that shows the focus of the control `selector` (a client card for
// its hidden radio button, the composer for its borderless text box, else the control) with
// data-ring.
export function markRing(selector) {
  for (const old of document.querySelectorAll('[data-ring]')) delete old.dataset.ring;
  const node = document.querySelector(selector);
  const holder = node.closest('.client-card') || (node.id === 'ask' ? document.getElementById('composer') : node);
  holder.dataset.ring = '1';
}

// The signed-in account the header tests draw: a long address and a four-figure balance.
export const LONG_ACCOUNT = {
  signed_in: true, email: 'averyveryverylongname@some-long-company-domain.example.com', balance_cents: 123456,
  invite_code: null, has_gpt_key: false, has_claude_key: false, gpt_hint: null,
};

// The sizes the header is checked at: the window's smallest, the one it opens at, a large one,
// and (only the page can be that narrow) one that leaves no room for the e-mail.
export const HEADER_SIZES = [SMALLEST, { width: 900, height: 660 }, { width: 1800, height: 1100 }, { width: 600, height: 560 }];

// In the page: the header's height; how many lines each of its texts takes; the e-mail's box
// (null when it is left out); and the header's boxes that overlap the next one or stick out.
export function headerLayout() {
  const header = document.querySelector('header.top');
  const shown = (node) => !!node && node.getClientRects().length > 0;
  const lines = {};
  for (const selector of ['.brand-name', '#modeName', '#lgOpen', '#userMail', '#userBal', '#lgOut']) {
    const node = document.querySelector(selector);
    if (!shown(node)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const tops = [...range.getClientRects()].filter((r) => r.width > 0).map((r) => r.top).sort((a, b) => a - b);
    lines[selector] = tops.filter((top, i) => i === 0 || top - tops[i - 1] > 4).length;
  }
  const row = ['.brand .logo', '.brand-name', '#modeName', '#lgOpen', '#userMail', '#userBal', '#lgOut', '#toneBtn']
    .map((s) => [s, document.querySelector(s)]).filter(([, node]) => shown(node));
  const outer = header.getBoundingClientRect();
  const clashes = [];
  row.forEach(([name, node], i) => {
    const r = node.getBoundingClientRect();
    if (r.left < outer.left || r.right > outer.right || r.top < outer.top || r.bottom > outer.bottom) clashes.push(name + ' sticks out');
    const next = row[i + 1];
    if (next && r.right > next[1].getBoundingClientRect().left + 0.5) clashes.push(name + ' runs into ' + next[0]);
  });
  const mail = document.getElementById('userMail');
  return {
    height: outer.height,
    lines,
    clashes,
    mail: shown(mail) ? {
      cut: mail.scrollWidth > mail.clientWidth + 1,
      ellipsis: getComputedStyle(mail).textOverflow === 'ellipsis',
      whole: mail.title === mail.textContent,
    } : null,
  };
}

// In the page: the top of the account dialog and of its tab row.
export function dialogTops() {
  return [document.getElementById('lgDlg'), document.querySelector('#lgDlg [role="tablist"]')].map((n) => n.getBoundingClientRect().top);
}

// In the page: the left and right edges of the wizard's step row, of the view's column, of its first step's client
// cards, and of the action bar's content (its message line's left, "下一步"'s right).
export function wizardEdges() {
  const box = (s) => document.querySelector(s).getBoundingClientRect();
  const edges = (left, right) => [Math.round(box(left).left), Math.round(box(right).right)];
  return {
    steps: edges('#wizard .steps', '#wizard .steps'),
    column: edges('.view[data-view="import"]', '.view[data-view="import"]'),
    cards: edges('.pane[data-pane="0"] .cards', '.pane[data-pane="0"] .cards'),
    bar: edges('#msg', '#next'),
  };
}

// In the page: an `rgb(...)` text of a colour property of the document (a hex value).
export function tokenColour(name) {
  const hex = getComputedStyle(document.documentElement).getPropertyValue(name).trim().replace('#', '');
  const n = parseInt(hex, 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

// In the page: the texts shown whose last line holds a single character (an orphan left over
// from the line before), each as the tag of its element and the end of its text.
export function orphans() {
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.replace(/\s+$/, '');
    if (text.length < 2 || node.parentElement.getClientRects().length === 0) continue;
    const box = (i) => {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      return range.getBoundingClientRect();
    };
    const last = box(text.length - 1);
    const before = box(text.length - 2);
    if (last.width > 0 && before.width > 0 && last.top >= before.bottom - 1) {
      found.push(node.parentElement.tagName + ': …' + text.slice(-16));
    }
  }
  return found;
}

