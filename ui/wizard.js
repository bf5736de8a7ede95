// The import view's wizard: the client, a provider and its key, the model list and the
// default model, and the import; the status tags of the two tools; the switch between the
// view's two tabs. The provider list is in providers.js, the saved configurations in saved.js.
// Offers: chooseStoredClient, refreshStatus, keyChanged
'use strict';

const LAST = 3;

// The wizard's own part of the page state.
Object.assign(state, {
  step: 0,
  reached: 0,
  models: [],
  fallback: false,
  picked: new Set(),
  def: null,
  done: false,
  busy: false,
  imTab: 'new',
});

const WHITE = /^\p{White_Space}+|\p{White_Space}+$/gu;
const INNER_WHITE = /\p{White_Space}/u;

// The key is never kept: it is read from its field, trimmed, whenever it is needed.
function keyValue() { return $('key').value.replace(WHITE, ''); }

function canLeave() {
  if (state.step === 0) return !!state.client;
  if (state.step === 1) return keyValue() !== '' && !addingProv();
  if (state.step === 2) return !!state.def;
  return true;
}

// The heading of the current step's pane.
function stepHeading() {
  return document.querySelector('.pane[data-pane="' + state.step + '"] h1');
}

function focusStep() {
  stepHeading().focus({ preventScroll: true });
}

function render() {
  const focused = document.activeElement;
  const inWizard = !!focused && !!focused.closest('#wizard, #bar');
  for (const pane of document.querySelectorAll('.pane')) pane.hidden = Number(pane.dataset.pane) !== state.step;
  for (const step of document.querySelectorAll('.step')) {
    const i = Number(step.dataset.step);
    step.disabled = i > state.reached || state.busy;
    step.classList.toggle('done', i < state.step || (state.done && i === LAST));
    step.querySelector('.step-no').textContent = step.classList.contains('done') ? '✓' : String(i + 1);
    if (i === state.step) step.setAttribute('aria-current', 'step');
    else step.removeAttribute('aria-current');
  }
  $('prev').hidden = state.step === 0;
  $('prev').disabled = state.busy;
  const next = $('next');
  next.disabled = state.busy || !canLeave();
  next.textContent = state.busy ? '请稍候…'
    : state.step === 1 ? '获取可用模型'
      : state.step === LAST ? (state.done ? '完成' : '一键导入')
        : '下一步';
  $('doneTitle').textContent = state.done ? '导入完成' : '确认并导入';
  $('importNote').hidden = state.done;
  if ($('result').hidden) $('wizard').style.paddingBottom = '';
  $('pickAllWrap').hidden = state.client !== 'codex';
  if (state.step === 2) renderModels();
  if (state.step === LAST) renderSummary();
  // A control of the wizard that had the focus and is now disabled or hidden (the next button
  // while the wizard waits, "上一步" on the first step) drops it to the page's body, and the next
  // Tab would start at the rail again: the step's heading takes the focus instead.
  // A control whose command is still running is left to the button guard, which knows what
  // takes its place.
  const now = document.activeElement;
  if (inWizard && !guarded.has(focused) && (!now || now === document.body
    || (now === focused && (focused.disabled || focused.getClientRects().length === 0)))) focusStep();
}

function invalidateFrom(step) {
  if (state.reached > step) state.reached = step;
  state.done = false;
  $('result').hidden = true;
}

// Moving to a step; its heading takes the focus, so that the step is announced and the next Tab
// goes on inside it.
function go(step) {
  state.step = step;
  if (step > state.reached) state.reached = step;
  say('');
  render();
  $('panel').scrollTop = 0;
  focusStep();
}

function onNext() {
  if (state.busy || !canLeave()) return;
  if (state.step === 1) fetchModels();
  else if (state.step === LAST && state.done) {
    state.done = false;
    state.reached = 0;
    $('result').hidden = true;
    go(0);
  } else if (state.step === LAST) doImport();
  else go(state.step + 1);
}

// At start: the client chosen in an earlier session, as if the user had chosen it again.
function chooseStoredClient() {
  const client = store.get('kovra-client', null);
  if (client !== 'claude' && client !== 'codex') return;
  document.querySelector('input[name="client"][value="' + client + '"]').checked = true;
  chooseClient(client);
}

function chooseClient(client) {
  if (client !== state.client) invalidateFrom(state.step);
  state.client = client;
  root.dataset.mode = client;
  updateModeName();
  $('chipClient').textContent = NAMES[client];
  store.set('kovra-client', client);
  if (state.models.length) pickDefault();
  render();
}

function setImTab(tab) {
  state.imTab = tab;
  selectTab($('imTabs'), (button) => button.dataset.tab === tab);
  $('wizard').hidden = tab !== 'new';
  $('savedPane').hidden = tab !== 'saved';
  $('bar').hidden = !(state.view === 'import' && tab === 'new');
  if (tab === 'new') render();
  else openRestore();
}

function statusTag(target) {
  const tag = $('tag-' + target);
  const s = state.status[target];
  if (!tag || !s) return;
  if (s.connected) {
    // The model and its key hint go to a new line together, never the key hint alone.
    note(tag, '已接入 ' + (s.provider || '') + ' · ', 'ok');
    const model = el('span', 'tag-model', (s.model || '') + ' ');
    model.append(keyText(s.key_hint || ''));
    tag.append(model);
  } else if (s.installed) {
    note(tag, '已检测到，未接入');
  } else {
    note(tag, '未检测到配置，导入后自动创建');
  }
}

async function refreshStatus() {
  try {
    const list = await invoke('status');
    for (const s of list || []) {
      state.status[s.target] = s;
      statusTag(s.target);
    }
  } catch (e) {
    say(errText(e), 'err');
  }
}

// Step 1: the key (the provider list is in providers.js) -------------------------------------

// What the wizard's line says about the key with its provider (why the models could not be
// read): it belongs to that pair and goes as soon as either changes.
let keyProblem = null;

function sayKeyProblem(text) {
  keyProblem = String(text);
  say(keyProblem, 'err');
}

// The key or its provider changed: the later steps close and the wizard is drawn again.
function keyChanged() {
  invalidateFrom(1);
  if (keyProblem !== null && $('msg').textContent === keyProblem) say('');
  keyProblem = null;
  render();
}

// The account-key row: the signed-in account's key for the chosen client.
async function fillAccountKey() {
  await busy($('acctKeyBtn'), async () => {
    try {
      const keys = await invoke('account_keys');
      const gpt = keys && keys.gpt;
      const claude = keys && keys.claude;
      const key = state.client === 'claude' ? claude || gpt : gpt || claude;
      if (!key) {
        say('账号里还没有密钥', 'err');
        return;
      }
      $('key').value = key;
      keyChanged();
      say(ACCT_KEY_FILLED, 'ok');
    } catch (e) {
      say(errText(e), 'err');
    }
  });
}

async function fetchModels() {
  const key = keyValue();
  if (INNER_WHITE.test(key)) {
    sayKeyProblem('密钥中包含空格或换行，请重新复制');
    return;
  }
  state.busy = true;
  render();
  say('正在读取模型列表…');
  try {
    const reply = await invoke('fetch_models', { key, provider: curProv() });
    state.models = Array.isArray(reply.models) ? reply.models.map(String) : [];
    state.fallback = !!reply.fallback;
    state.picked = new Set(state.models);
    pickDefault();
    state.busy = false;
    go(2);
    if (state.fallback) sayKeyProblem(reply.message);
  } catch (e) {
    state.busy = false;
    render();
    sayKeyProblem(errText(e));
  }
}

// Step 2: models --------------------------------------------------------------------------------

// Newest version first, and within one version opus before sonnet before haiku; dated
// snapshots and thinking variants lose to every plain name.
function claudeScore(name) {
  const text = String(name);
  if (/[0-9]{8}/.test(text) || /thinking/i.test(text)) return -1;
  const pair = /([0-9]+)-([0-9]+)/.exec(text);
  const version = pair ? Number(pair[1]) * 10 + Number(pair[2]) : 0;
  const kind = /opus/i.test(text) ? 3 : /sonnet/i.test(text) ? 2 : /haiku/i.test(text) ? 1 : 0;
  return version * 10 + kind;
}

function pickDefault() {
  const models = state.models;
  const remembered = store.get('kovra-model-' + state.client, '');
  let family = null;
  if (state.client === 'claude') {
    let best = -Infinity;
    for (const m of models) {
      if (!isClaudeFamily(m)) continue;
      const score = claudeScore(m);
      if (score > best) {
        best = score;
        family = m;
      }
    }
  } else {
    family = models.find((m) => /gpt|codex/i.test(m)) || null;
  }
  state.def = models.includes(remembered) ? remembered : family || models[0] || null;
  if (state.def !== null) state.picked.add(state.def);
}

function familyTag(name) {
  if (isClaudeFamily(name)) return 'Claude';
  return /gpt|codex|^o[0-9]/i.test(name) ? 'GPT' : '其他';
}

function shownModels() {
  const search = $('modelSearch').value.trim().toLowerCase();
  return state.models.filter((m) => m.toLowerCase().includes(search));
}

function setDef(name) {
  if (name !== state.def) {
    state.def = name;
    invalidateFrom(2);
  }
  state.picked.add(name);
  render();
}

function modelRow(name, codex) {
  const isDef = name === state.def;
  const row = el('li', 'model' + (isDef ? ' def' : ''));
  row.dataset.model = name;
  const label = el('label', 'model-pick');
  const input = el('input');
  if (codex) {
    input.type = 'checkbox';
    input.checked = state.picked.has(name);
    input.disabled = isDef;
    input.addEventListener('change', () => {
      if (input.checked) state.picked.add(name);
      else state.picked.delete(name);
      renderModels();
    });
  } else {
    input.type = 'radio';
    input.name = 'model';
    input.checked = isDef;
    input.addEventListener('change', () => { if (input.checked) setDef(name); });
  }
  label.append(input, el('span', 'model-name', name));
  const tag = familyTag(name);
  const set = btn('btn sm' + (isDef ? ' on' : ''), isDef ? '默认' : '设为默认', () => setDef(name));
  set.setAttribute('aria-label', (isDef ? '默认模型 ' : '设为默认 ') + name);
  row.append(label, el('span', 'fam fam-' + (tag === '其他' ? 'other' : tag.toLowerCase()), tag), set);
  return row;
}

function renderModels() {
  const codex = state.client === 'codex';
  $('modelLead').textContent = codex
    ? '勾选要出现在 Codex 模型菜单里的模型，并设一个默认。Claude 系模型同样可以在 Codex 中使用。'
    : '选一个默认模型，终端、VS Code 和桌面版会一起配置。终端和 VS Code 也能用 GPT 系模型；桌面版只支持 Claude 系模型。';
  $('modelHint').textContent = state.fallback ? '未能联网获取，显示的是默认列表'
    : codex ? '共 ' + state.models.length + ' 个，已选 ' + state.picked.size + ' 个'
      : '共 ' + state.models.length + ' 个';
  const shown = shownModels();
  const list = $('modelList');
  // The list is drawn anew on every change: the focus goes back to the same control.
  const active = document.activeElement;
  const focusRow = active && list.contains(active) ? active.closest('li') : null;
  const focusName = focusRow ? focusRow.dataset.model : null;
  const focusTag = active ? active.tagName : '';
  list.replaceChildren();
  for (const name of shown) list.append(modelRow(name, codex));
  if (focusName !== null) {
    const row = Array.from(list.children).find((li) => li.dataset.model === focusName);
    const target = row && row.querySelector(focusTag === 'BUTTON' ? 'button' : 'input');
    if (target) target.focus({ preventScroll: true });
  }
  if (!shown.length) list.append(el('li', 'empty', '没有匹配的模型'));
  const all = $('pickAll');
  const picked = shown.filter((m) => state.picked.has(m)).length;
  all.disabled = !shown.length;
  all.checked = shown.length > 0 && picked === shown.length;
  all.indeterminate = picked > 0 && picked < shown.length;
}

function onPickAll() {
  const on = $('pickAll').checked;
  for (const name of shownModels()) {
    if (on) state.picked.add(name);
    else if (name !== state.def) state.picked.delete(name);
  }
  renderModels();
}

// Step 3: summary and import ----------------------------------------------------------------

function importRequest() {
  const codex = state.client === 'codex';
  return {
    key: keyValue(),
    claude_model: codex ? null : state.def,
    codex_model: codex ? state.def : null,
    models: codex ? state.models.filter((m) => state.picked.has(m)) : state.models.slice(),
    provider: curProv(),
  };
}

function renderSummary() {
  const p = curProv();
  const s = state.status[state.client] || {};
  const pairs = [
    ['服务商', p.name + '（' + host(p.claude_base) + '）'],
    ['客户端', NAMES[state.client]],
    ['API Key', mask(keyValue())],
    ['默认模型', state.def],
  ];
  if (state.client === 'codex') pairs.push(['可选模型', state.picked.size + ' 个']);
  if (state.client === 'claude' && Array.isArray(s.also) && s.also.length) pairs.push(['同时配置', s.also.join('、')]);
  pairs.push(['写入位置', s.config_path]);
  rows($('summary'), pairs);
}

function showResult(result) {
  const box = $('result');
  box.replaceChildren();
  if (result.ok) {
    box.append(el('p', 'result-head ok', '✓ ' + result.message));
    const steps = el('ol', 'result-steps');
    const quit = state.client === 'claude' ? '完全退出 Claude 桌面版、VS Code 和终端（托盘里的也要退出）'
      : '完全退出 ' + NAMES[state.client] + '（托盘里的也要退出）';
    for (const text of [quit, '重新打开，新建一个会话', '发一条消息，确认能正常回复']) steps.append(el('li', '', text));
    box.append(steps);
  } else {
    const head = el('p', 'result-head err', '✗ 导入失败');
    head.append(el('span', 'muted', result.message));
    box.append(head);
  }
  box.hidden = false;
  revealResult(box);
}

// Scrolled just far enough to show the result, a short window would cut the tab row or the
// step row in half at the panel's top edge. The finished step is shown from its top instead,
// the rows above it scrolled away whole; where the view ends too soon for that, room is added
// below it while the result stands.
function revealResult(box) {
  const panel = $('panel');
  box.scrollIntoView({ block: 'nearest' });
  const edge = panel.getBoundingClientRect().top;
  const rows = [document.querySelector('[data-view="import"] > .tabs'), document.querySelector('#wizard .steps')];
  if (!rows.some((row) => row.getBoundingClientRect().top < edge && row.getBoundingClientRect().bottom > edge)) return;
  // Up to the step row's lower edge: its margin is the gap above the step's own heading.
  const above = rows[1].getBoundingClientRect().bottom - edge;
  if (box.getBoundingClientRect().top - above < edge) return;
  const room = panel.scrollHeight - panel.clientHeight - panel.scrollTop;
  if (room < above) $('wizard').style.paddingBottom = Math.ceil(above - room) + 'px';
  panel.scrollTop += above;
}

async function doImport() {
  state.busy = true;
  render();
  say('正在写入配置…');
  try {
    const replies = await invoke('import_config', { req: importRequest() });
    const result = (Array.isArray(replies) && replies[0]) || { ok: false, message: '' };
    showResult(result);
    if (result.ok) {
      state.done = true;
      store.set('kovra-model-' + state.client, state.def);
      say('');
    } else {
      say('配置没有改动，可以修正后重试', 'err');
    }
  } catch (e) {
    $('result').hidden = true;
    say(errText(e), 'err');
  }
  state.busy = false;
  render();
  await refreshStatus();
}

defineView('import', {
  bar: () => state.imTab === 'new',
  shown: render,
  // The saved tab has no heading of its own: its tab takes the focus.
  heading: () => (state.imTab === 'new' ? stepHeading() : $('tabSaved')),
  slot: () => (state.imTab === 'new' ? 'msg' : 'rdMsg'),
});

for (const node of document.querySelectorAll('.svc-host')) node.textContent = host(SERVICE);
for (const radio of document.querySelectorAll('input[name="client"]')) {
  radio.addEventListener('change', () => { if (radio.checked) chooseClient(radio.value); });
}
for (const tab of document.querySelectorAll('#imTabs .tab')) {
  tab.addEventListener('click', () => setImTab(tab.dataset.tab));
}
tabKeys($('imTabs'), (tab) => setImTab(tab.dataset.tab));
for (const step of document.querySelectorAll('.step')) {
  step.addEventListener('click', () => go(Number(step.dataset.step)));
}
$('prev').addEventListener('click', () => { if (state.step > 0 && !state.busy) go(state.step - 1); });
$('next').addEventListener('click', onNext);
$('key').addEventListener('input', keyChanged);
$('key').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' || e.isComposing || keyValue() === '') return;
  e.preventDefault();
  if (addingProv()) note('provMsg', SAVE_FIRST, 'err');
  else onNext();
});
$('keyToggle').addEventListener('click', () => {
  const field = $('key');
  const plain = field.type === 'password';
  field.type = plain ? 'text' : 'password';
  $('keyToggle').textContent = plain ? '隐藏' : '显示';
});
$('acctKeyBtn').addEventListener('click', fillAccountKey);
$('modelSearch').addEventListener('input', renderModels);
$('pickAll').addEventListener('change', onPickAll);
