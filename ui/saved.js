// The import view's second tab: putting a tool back to its configuration from before the first
// import, or importing one of its earlier imports again.
// Offers: openRestore
'use strict';

const TARGETS = ['codex', 'claude'];

// The last history list of each target.
Object.assign(state, { history: {} });

function restorable(target) {
  const s = state.status[target];
  return !!(s && s.has_backup) || (state.history[target] || []).length > 0;
}

async function loadRestore() {
  await refreshStatus();
  state.history = {};
  for (const target of TARGETS) {
    try {
      const items = await invoke('list_history', { target });
      state.history[target] = Array.isArray(items) ? items : [];
    } catch (e) {
      state.history[target] = [];
    }
  }
}

async function openRestore() {
  const list = $('rdTarget');
  const before = list.value;
  await loadRestore();
  list.replaceChildren();
  for (const target of TARGETS) {
    const ok = restorable(target);
    const option = el('option', '', NAMES[target] + (ok ? '' : '（无记录）'));
    option.value = target;
    option.disabled = !ok;
    list.append(option);
  }
  const enabled = TARGETS.filter(restorable);
  list.value = enabled.includes(before) ? before
    : enabled.includes(state.client) ? state.client
      : enabled[0] || TARGETS[0];
  renderRestoreList();
}

// The choices for a target; a choice's description is a list of texts and nodes (the key).
function restoreChoices(target) {
  const s = state.status[target] || {};
  const choices = [];
  if (s.has_backup) choices.push({ value: 'backup', title: '原配置', desc: ['恢复到 Kovra 导入之前的样子'], current: false });
  (state.history[target] || []).forEach((item, i) => {
    const desc = [(item.provider || 'Kovra 中转站') + '（' + (item.host || host(serviceBase())) + '）' +
      ' · ' + fmtTime(item.time) + ' · 密钥 ', keyText(item.key_hint)];
    if (target === 'codex' && item.model_count) desc.push(' · ' + item.model_count + ' 个可选模型');
    const current = i === 0 && !!s.connected && s.model === item.model && s.key_hint === item.key_hint;
    choices.push({ value: item.id, title: item.model, desc, current });
  });
  return choices;
}

function renderRestoreList() {
  const box = $('rdList');
  box.replaceChildren();
  const choices = restoreChoices($('rdTarget').value);
  if (!choices.length) box.append(el('p', 'muted small', '还没有导入过，无需恢复。'));
  let first = true;
  for (const choice of choices) {
    const row = el('label', 'choice' + (choice.current ? ' current' : ''));
    const input = el('input');
    input.type = 'radio';
    input.name = 'rdChoice';
    input.value = choice.value;
    input.disabled = choice.current;
    input.checked = !choice.current && first;
    if (input.checked) first = false;
    input.addEventListener('change', updateRestoreBtn);
    const text = el('span', 'choice-text');
    const title = el('b', '', choice.title);
    if (choice.current) title.append(el('span', 'cur', '当前'));
    const desc = el('small');
    desc.append(...choice.desc);
    text.append(title, desc);
    row.append(input, text);
    box.append(row);
  }
  updateRestoreBtn();
}

function restoreChoice() {
  const checked = document.querySelector('#rdList input[name="rdChoice"]:checked');
  return checked ? checked.value : null;
}

// True from the press of the button until the list is drawn again after the command: the
// button stays disabled meanwhile, whatever redraws the choices (another target, the tab).
let restoring = false;

function updateRestoreBtn() {
  const choice = restoreChoice();
  const button = $('rdBtn');
  button.disabled = restoring || choice === null;
  button.textContent = choice === null || choice === 'backup' ? '恢复' : '导入';
}

async function doRestore() {
  const button = $('rdBtn');
  const choice = restoreChoice();
  if (choice === null || button.disabled || restoring) return;
  restoring = true;
  const refocus = holdFocus(button, 'rdMsg');
  button.disabled = true;
  const target = $('rdTarget').value;
  try {
    const reply = choice === 'backup'
      ? await invoke('restore_config', { target })
      : await invoke('apply_history', { target, id: choice });
    note('rdMsg', reply, 'ok');
  } catch (e) {
    note('rdMsg', errText(e), 'err');
  }
  try {
    await openRestore();
  } finally {
    restoring = false;
    updateRestoreBtn();
    refocus();
  }
}

$('rdTarget').addEventListener('change', () => {
  note('rdMsg', '');
  renderRestoreList();
});
$('rdBtn').addEventListener('click', doRestore);
