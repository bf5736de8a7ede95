// Kovra's page, the frame: the outside addresses, the page state the views share, the helpers
// every view uses, moving between views, tone and mode, and the start sequence.
//
// Each view and the account dialog has a file of its own, loaded after this one in the order
// index.html gives. Every top-level name of this file is there for the others to use. A view's
// file names in its "Offers:" line the few of its names that other files may call; everything
// else in it, and the page-state fields it adds, are its own. Every text that comes from the back
// end is inserted as plain text, never as markup.
'use strict';

const K = window.__KOVRA__ || null;

// The maker's service. The back end holds the same value as its default provider.
const SERVICE = 'https://api.kovra.example';
const SITE = 'https://kovra.example';
const IP_GEO = 'https://ip.kovra.example';
const CLAUDE_SITE = 'https://claude.ai';
const CODEX_PAGE = 'https://openai.com/codex/';

const NAMES = { claude: 'Claude Code', codex: 'Codex' };
const LEVEL_TEXT = { ok: '正常', info: '提示', warn: '注意', err: '问题' };
const CARD_NAMES = {
  import: 'API 导入', proxy: '代理设置', install: '安装助手', version: '版本管理', launch: '启动 Claude',
};
const VIEWS = ['home', 'launch', 'zh', 'import', 'proxy', 'diagnose', 'install', 'version', 'faq'];

// What several views read. A view adds the fields only it uses from its own file.
const state = {
  view: 'home',
  client: null,
  status: {},
  provs: [],
  acct: null,
};

const $ = (id) => document.getElementById(id);
const root = document.documentElement;

// Helpers ------------------------------------------------------------------------------

function invoke(cmd, args) {
  if (!K) return Promise.reject('Kovra 后端不可用');
  return K.invoke(cmd, args === undefined ? {} : args);
}

// Every rejection is shown as the text form of the error value, unchanged.
function errText(e) {
  return typeof e === 'string' ? e : (e && e.message) ? e.message : String(e);
}

const store = {
  get(key, fallback) {
    try {
      const value = window.localStorage.getItem(key);
      return value === null ? fallback : value;
    } catch (e) {
      return fallback;
    }
  },
  set(key, text) {
    try {
      window.localStorage.setItem(key, text);
    } catch (e) {
      // Storage that cannot be written: the page keeps working with its defaults.
    }
  },
};

function note(slot, text, kind) {
  const node = typeof slot === 'string' ? $(slot) : slot;
  if (!node) return;
  node.textContent = text == null ? '' : String(text);
  node.classList.remove('ok', 'err');
  if (kind === 'ok' || kind === 'err') node.classList.add(kind);
}

function say(text, kind) { note('msg', text, kind); }

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function btn(cls, text, onClick) {
  const node = el('button', cls, text);
  node.type = 'button';
  if (onClick) node.addEventListener('click', onClick);
  return node;
}

function rows(dl, pairs) {
  dl.replaceChildren();
  for (const [term, value] of pairs) {
    dl.append(el('dt', '', term));
    // A missing value is left empty: a dash drawn by the Chinese faces reads as the character 一.
    dl.append(el('dd', '', value === undefined || value === null ? '' : value));
  }
}

function mask(key) {
  const text = String(key || '');
  return text.length > 8 ? text.slice(0, 3) + '••••' + text.slice(-4) : '••••';
}

// A masked key inside a line of text, in the face of the key field: the Chinese faces draw
// "•" a full character wide, which spreads "••••" out into single dots.
function keyText(text) {
  return el('span', 'mono', text);
}

function fmtTime(ms) {
  const d = new Date(Number(ms));
  const two = (n) => String(n).padStart(2, '0');
  return (d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
}

function isClaudeFamily(name) {
  return /claude|opus|sonnet|haiku/i.test(String(name || ''));
}

function host(url) {
  if (!url) return '';
  return String(url).replace(/^[a-z]+:\/\//, '').split('/')[0];
}

// The service's own base URL as the back end has it: its provider list always begins with its
// default provider. Before the list arrives, the built-in value.
function serviceBase() {
  return state.provs.length ? state.provs[0].claude_base : SERVICE;
}

function openUrl(url) {
  if (K && K.openUrl) K.openUrl(url).catch(() => {});
}

// A control the user can still reach: in the page, shown and not disabled.
function usable(node) {
  return !!node && node !== document.body && node.isConnected && !node.disabled && node.getClientRects().length > 0;
}

// Moves the focus to the first usable of `targets` (elements, element ids, or functions that
// answer either when asked); a message line or heading is made focusable for the script only.
function focusFirst(targets) {
  for (const entry of targets) {
    const found = typeof entry === 'function' ? entry() : entry;
    const node = typeof found === 'string' ? $(found) : found;
    if (!usable(node)) continue;
    if (node.tabIndex < 0 && !node.hasAttribute('tabindex')) node.setAttribute('tabindex', '-1');
    node.focus({ preventScroll: true });
    reveal(node);
    return;
  }
}

// Room kept around what is revealed, for its focus ring.
const REVEAL_MARGIN = 8;

// The height of the shade over the panel's bottom edge: the composer under the home view fades
// the content out there (style.css).
function panelShade() {
  const dock = $('dock');
  return dock.hidden ? 0 : parseFloat(getComputedStyle(dock).getPropertyValue('--fade')) || 0;
}

// Scrolls the panel just enough that `node`, when it is in the panel, shows whole and clear of
// the shade; one taller than the room there is shown from its top.
function reveal(node) {
  const panel = $('panel');
  if (!node || !panel.contains(node) || node.getClientRects().length === 0) return;
  const box = node.getBoundingClientRect();
  const edge = panel.getBoundingClientRect().top + panel.clientTop;
  const top = edge + REVEAL_MARGIN;
  const bottom = edge + panel.clientHeight - panelShade() - REVEAL_MARGIN;
  if (box.top < top || box.height > bottom - top) panel.scrollTop += box.top - top;
  else if (box.bottom > bottom) panel.scrollTop += box.bottom - bottom;
}

// What the Tab key moves to is shown whole: the engines stop scrolling once a control is partly
// in view (WebKitGTK does not scroll to a field at all). Focus given by the pointer scrolls
// nothing, so that a press never ends beside what it pressed; the page's own focus moves call
// reveal themselves.
let byKeys = false;
document.addEventListener('keydown', () => { byKeys = true; }, true);
document.addEventListener('pointerdown', () => { byKeys = false; }, true);
$('panel').addEventListener('focusin', (e) => {
  if (byKeys) reveal(e.target);
});

// The controls whose focus holdFocus will place when their command ends: nothing else moves it.
const guarded = new Set();

// A control that is disabled, hidden or removed while its command runs drops the focus to the
// page's body: Enter then does nothing and the next Tab starts again at the rail. Called before
// the command, this answers a function to call when it has ended: when `control` had the focus
// and nothing else has taken it since, the focus goes back to it if it is still usable, else to
// the first usable of `instead` (the control that took its place, the result's line, a heading).
function holdFocus(control, ...instead) {
  const had = !!control && document.activeElement === control;
  if (had) guarded.add(control);
  return () => {
    if (!had) return;
    guarded.delete(control);
    // The focus is lost when it is on the body or on something no longer shown (a control of a
    // dialog that has closed keeps it for a moment); anywhere else the user has moved on.
    const now = document.activeElement;
    if (usable(now)) return;
    focusFirst([control, ...instead]);
  };
}

// Buttons whose action has taken over their state (a finished fix, a code countdown) mark
// themselves with `data-hold`; busy leaves those disabled. `instead` is where the focus goes when
// the button cannot take it back (see holdFocus).
async function busy(button, action, ...instead) {
  if (button.disabled) return undefined;
  const refocus = holdFocus(button, ...instead);
  button.disabled = true;
  try {
    return await action();
  } finally {
    if (!button.dataset.hold) button.disabled = false;
    refocus();
  }
}

// The page's modal dialogs (the account dialog and the question before a risky action). Tab and
// Shift+Tab go round the dialog's own controls; when it closes, the focus goes back to what had
// it before it opened, or, when that is gone or disabled, to the first usable of what the last
// `openModal` named.
const modals = new Map();

function focusables(dialog) {
  return [...dialog.querySelectorAll('button, input, select, textarea, [tabindex="0"]')]
    .filter((node) => usable(node) && node.tabIndex >= 0);
}

function setupModal(dialog) {
  const record = { opener: null, instead: [] };
  modals.set(dialog, record);
  // The page moves the focus itself: engines differ in what else they stop at (WebKitGTK stops
  // on the dialog's box). Shift+Tab may come with a key name of "Unidentified"; its code is Tab.
  dialog.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' && e.code !== 'Tab') return;
    const list = focusables(dialog);
    if (!list.length) return;
    e.preventDefault();
    const at = list.indexOf(document.activeElement);
    const step = e.shiftKey ? -1 : 1;
    const next = at < 0 ? (e.shiftKey ? list.length - 1 : 0) : (at + step + list.length) % list.length;
    list[next].focus();
  });
  dialog.addEventListener('close', () => {
    const now = document.activeElement;
    if (usable(now) && !dialog.contains(now)) return;
    focusFirst([record.opener, ...record.instead]);
  });
}

function openModal(dialog, first, ...instead) {
  const record = modals.get(dialog);
  if (!dialog.open) {
    record.opener = document.activeElement;
    dialog.returnValue = '';
    dialog.showModal();
  }
  record.instead = instead;
  first.focus();
}

// Asks `question` inside the page before a risky action; answers true when the user chose the
// action (its button reads `yes`), false for "取消" or Escape. "取消" has the focus first, so that
// a stray Enter does nothing harmful. With a `title` the question has a heading, as the account
// dialog has; `danger` marks an action that destroys something: its button is in the error colour.
function ask(question, yes, { title = '', danger = false } = {}) {
  const dialog = $('askDlg');
  $('askTitle').textContent = title;
  $('askTitle').hidden = !title;
  dialog.setAttribute('aria-labelledby', title ? 'askTitle' : 'askText');
  if (title) dialog.setAttribute('aria-describedby', 'askText');
  else dialog.removeAttribute('aria-describedby');
  $('askText').textContent = question;
  $('askYes').textContent = yes;
  $('askYes').classList.toggle('danger', danger);
  $('askYes').classList.toggle('primary', !danger);
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
    openModal(dialog, $('askNo'));
  });
}

for (const dialog of document.querySelectorAll('dialog')) setupModal(dialog);
$('askNo').addEventListener('click', () => $('askDlg').close(''));
$('askYes').addEventListener('click', () => $('askDlg').close('yes'));

// A row of tabs (role "tablist") as the keyboard expects one: only the selected tab is a stop of
// the Tab key, so that Tab goes on into its panel; the arrow keys, Home and End move to another
// tab and select it. `selectTab` marks the tab for which `isSelected` is true; `tabKeys` calls
// `select` with the tab the keys moved to.
function selectTab(row, isSelected) {
  for (const tab of row.querySelectorAll('[role="tab"]')) {
    const on = !!isSelected(tab);
    tab.setAttribute('aria-selected', String(on));
    tab.tabIndex = on ? 0 : -1;
    if (on) {
      const panel = $(tab.getAttribute('aria-controls'));
      if (panel) panel.setAttribute('aria-labelledby', tab.id);
    }
  }
}

function tabKeys(row, select) {
  row.addEventListener('keydown', (e) => {
    const tabs = [...row.querySelectorAll('[role="tab"]')];
    const at = tabs.indexOf(document.activeElement);
    if (at < 0 || e.altKey || e.ctrlKey || e.metaKey) return;
    const last = tabs.length - 1;
    const to = { ArrowLeft: at > 0 ? at - 1 : last, ArrowRight: at < last ? at + 1 : 0, Home: 0, End: last }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    tabs[to].focus();
    if (tabs[to].getAttribute('aria-selected') !== 'true') select(tabs[to]);
  });
}

function progress(prefix, stages) {
  const box = $(prefix);
  const bar = $(prefix + 'Bar');
  const fill = bar.firstElementChild;
  const stage = $(prefix + 'Stage');
  let value = 2;
  let shown = -1;
  const paint = () => {
    fill.style.width = value + '%';
    bar.setAttribute('aria-valuenow', String(Math.round(value)));
    const size = 92 / stages.length;
    const index = Math.min(stages.length - 1, Math.floor(value / size));
    if (index !== shown) {
      shown = index;
      stage.textContent = stages[index];
    }
  };
  clearTimeout(box._hide);
  clearInterval(box._timer);
  box.hidden = false;
  paint();
  const timer = setInterval(() => {
    value = Math.min(92, value + Math.max(0.4, (92 - value) * 0.06));
    paint();
  }, 200);
  box._timer = timer;
  return function done(ok) {
    clearInterval(timer);
    value = 100;
    fill.style.width = '100%';
    bar.setAttribute('aria-valuenow', '100');
    stage.textContent = ok === false ? '已停止' : '完成';
    box._hide = setTimeout(() => { box.hidden = true; }, 900);
  };
}

async function applyFix(fix, slot) {
  const reply = await invoke('apply_fix', { id: fix.id, params: fix.params || null });
  if (slot) note(slot, reply, 'ok');
  return reply;
}

// A terminal action of the install and version views, inside its button's guard.
async function runTerminal(button, slot, action, version) {
  await busy(button, async () => {
    try {
      note(slot, await invoke('run_terminal', { action, version: version === undefined ? null : version }), 'ok');
    } catch (e) {
      note(slot, errText(e), 'err');
    }
  });
}

// A finding's row: its level as colour and badge, its title and its detail.
function levelRow(level, title, detail) {
  const row = el('li', 'item lv-' + level);
  row.append(el('span', 'badge', LEVEL_TEXT[level] || level));
  const text = el('div', 'item-text');
  text.append(el('b', '', title));
  if (detail) text.append(el('small', '', detail));
  row.append(text);
  return row;
}

// The button of a finding or a diagnosis that shows the view it names. The id comes from the
// back end: only the table's own entries name a card (not what every object inherits).
function viewButton(id) {
  return btn('btn sm', Object.hasOwn(CARD_NAMES, id) ? CARD_NAMES[id] : '打开', () => show(id));
}

// Views ----------------------------------------------------------------------------------

// What each view's file tells the frame about it: `shown` runs on every showing (the view's
// loader), `bar` says whether the action bar shows, `dock` whether the composer under the panel
// does, `heading` gives the heading that takes the focus when it is not the view's first one,
// `slot` the id of the view's main message line (a text or a function), where what is done from
// outside the view (signing in) reports, and `resume` the id of the control that then takes the
// focus when what had it is gone.
const viewParts = new Map();

function defineView(id, part) {
  viewParts.set(id, part);
}

let firstView = true;

// An id that names no view of this page (a finding may name one) leaves the shown view as it is.
function show(id) {
  if (!VIEWS.includes(id)) return;
  const part = viewParts.get(id) || {};
  // Views fade in from the second one on (see style.css).
  if (!firstView) root.dataset.fade = '';
  firstView = false;
  state.view = id;
  for (const view of document.querySelectorAll('.view')) view.hidden = view.dataset.view !== id;
  for (const nav of document.querySelectorAll('.nav')) {
    if (nav.dataset.go === id) nav.setAttribute('aria-current', 'page');
    else nav.removeAttribute('aria-current');
  }
  $('bar').hidden = !(part.bar && part.bar());
  $('dock').hidden = !part.dock;
  updateModeName();
  $('panel').scrollTop = 0;
  if (part.shown) part.shown();
  const heading = viewHeading();
  if (heading) heading.focus({ preventScroll: true });
}

// The element of the shown view that takes the focus when the view is shown.
function viewHeading() {
  const part = viewParts.get(state.view) || {};
  return part.heading ? part.heading() : document.querySelector('.view[data-view="' + state.view + '"] h1');
}

// The id of the control of the shown view that takes the focus after an action from outside it,
// or null when it names none.
function viewResume() {
  return (viewParts.get(state.view) || {}).resume || null;
}

// The id of the shown view's main message line, or null when it has none.
function viewSlot() {
  const slot = (viewParts.get(state.view) || {}).slot;
  return (typeof slot === 'function' ? slot() : slot) || null;
}

function updateModeName() {
  $('modeName').textContent = state.view === 'import' && state.client
    ? (state.client === 'claude' ? 'CLAUDE CODE' : 'CODEX')
    : 'CONNECT';
}

function setTone(tone) {
  root.dataset.tone = tone;
  const dark = tone === 'dark';
  document.querySelector('#toneBtn .moon').toggleAttribute('hidden', !dark);
  document.querySelector('#toneBtn .sun').toggleAttribute('hidden', dark);
  store.set('kovra-tone', tone);
}

for (const link of document.querySelectorAll('[data-go]')) {
  link.addEventListener('click', () => show(link.dataset.go));
}
$('toneBtn').addEventListener('click', () => setTone(root.dataset.tone === 'dark' ? 'light' : 'dark'));

// Start ----------------------------------------------------------------------------------

// Runs once every file has run and attached its handlers.
function start() {
  setTone(store.get('kovra-tone', 'dark'));
  chooseStoredClient();
  // The frame stays invisible until the stored tone and client are applied, so that nothing
  // is ever drawn in the wrong look (and visible before the heading takes the focus).
  root.dataset.ready = '';
  show('home');
  refreshStatus();
  refreshAcct();
  loadProvs();
}

document.addEventListener('DOMContentLoaded', start);
