// The provider list of the wizard's key step: choosing a provider, adding and deleting one, and
// when the signed-in account's key is offered.
// Offers: curProv, addingProv, SAVE_FIRST, ACCT_KEY_FILLED, loadProvs, updateAcctKeyRow
'use strict';

function curProv() {
  const index = Number($('prov').value);
  if (Number.isInteger(index) && $('prov').value !== '' && state.provs[index]) return state.provs[index];
  if (state.provs.length) return state.provs[0];
  return { name: 'Kovra 中转站', claude_base: SERVICE, codex_base: SERVICE + '/v1' };
}

function isKo(provider) { return !!provider && provider.claude_base === serviceBase(); }

// The add entry stands for a provider that does not exist yet: nothing may be sent for it
// (the list's first provider would receive the key) until it is saved and selected.
function addingProv() { return $('prov').value === 'add'; }

async function loadProvs(select) {
  try {
    state.provs = await invoke('list_providers');
    if (!Array.isArray(state.provs)) state.provs = [];
  } catch (e) {
    state.provs = [];
  }
  const list = $('prov');
  list.replaceChildren();
  state.provs.forEach((p, i) => {
    const option = el('option', '', p.name + '（' + host(p.claude_base) + '）');
    option.value = String(i);
    list.append(option);
  });
  const add = el('option', '', '＋ 添加其他服务商…');
  add.value = 'add';
  list.append(add);
  const chosen = state.provs.findIndex((p) => p.claude_base === select);
  list.value = state.provs.length ? String(chosen >= 0 ? chosen : 0) : 'add';
  onProv();
}

// What the wizard's line says once the account's key is in the key field.
const ACCT_KEY_FILLED = '已填入账号密钥';

const SAVE_FIRST = '先保存这个服务商，才能用它获取模型和导入';

function onProv() {
  const adding = addingProv();
  $('provForm').hidden = !adding;
  if (adding) {
    $('provDel').hidden = true;
    $('keyNote').hidden = true;
    $('chipHost').textContent = '新服务商';
    note('provMsg', SAVE_FIRST);
  } else {
    const p = curProv();
    note('provMsg', '');
    $('provDel').hidden = isKo(p);
    $('chipHost').textContent = host(p.claude_base);
    $('keyNote').hidden = !isKo(p);
  }
  updateAcctKeyRow();
  keyChanged();
}

// The account's key is offered only for the service's own provider, while the account that is
// signed in holds a key.
function updateAcctKeyRow() {
  const a = state.acct;
  const hide = addingProv() || !(isKo(curProv()) && a && a.signed_in && (a.has_gpt_key || a.has_claude_key));
  $('acctKeyRow').hidden = hide;
  // Once the row is gone (signed out), the line no longer tells of the account's key.
  if (hide && $('msg').textContent === ACCT_KEY_FILLED) say('');
}

async function saveProv() {
  await busy($('provSave'), async () => {
    try {
      const saved = await invoke('save_provider', {
        provider: { name: $('provName').value, claude_base: $('provUrl').value, codex_base: '' },
      });
      $('provName').value = '';
      $('provUrl').value = '';
      await loadProvs(saved && saved.claude_base);
      // The form hides once the saved provider is selected; the line stays beside the list.
      note('provMsg', '已保存', 'ok');
    } catch (e) {
      note('provMsg', errText(e), 'err');
    }
  }, 'prov');
}

async function deleteProv() {
  if (addingProv()) return;
  const p = curProv();
  if (isKo(p)) return;
  if (!await ask('删除服务商「' + p.name + '」？已导入的配置不受影响。', '删除', { title: '删除服务商', danger: true })) return;
  // The list selects its first entry afterwards, whose "删除" hides: the focus goes to the list.
  await busy($('provDel'), async () => {
    try {
      await invoke('delete_provider', { claudeBase: p.claude_base });
    } catch (e) {
      say(errText(e), 'err');
    }
    await loadProvs();
  }, 'prov');
}

$('chipHost').textContent = host(SERVICE);
$('prov').addEventListener('change', onProv);
$('provSave').addEventListener('click', saveProv);
$('provDel').addEventListener('click', deleteProv);
$('getKey').addEventListener('click', () => openUrl(SITE));
