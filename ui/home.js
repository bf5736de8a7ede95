// The home view: the one-click check with its chat log, every finding of the last answer, and
// the records of applied fixes with their undo buttons.
// Offers: loadFixes
'use strict';

const CK_STAGES = [
  '检查 Codex / Claude 是否安装…', '读取配置文件…', '检查环境变量和代理…', '检测出口 IP 和服务状态…',
  'AI 正在分析原因…', '生成修复方案…',
];

let checking = false;

async function runChecks() {
  if (checking) return;
  checking = true;
  try {
    const ask = $('ask');
    const text = ask.value.trim();
    const chat = $('chat');
    note('checkSum', '');
    chat.append(el('div', 'bubble-user', text || '一键检测'));
    ask.value = '';
    const reply = el('div', 'bubble-reply');
    await busy($('checkBtn'), async () => {
      const done = progress('ck', CK_STAGES);
      let plan;
      try {
        plan = await invoke('ai_check', { text: text || null });
      } catch (e) {
        done(false);
        reply.classList.add('err');
        reply.textContent = errText(e);
        chat.append(reply);
        return;
      }
      done(true);
      renderChecks(Array.isArray(plan.checks) ? plan.checks : []);
      $('allChecks').hidden = false;
      const card = el('div', 'plan card');
      reply.append(card);
      chat.append(reply);
      renderPlan(card, plan, afterPlanFix);
      if (!(plan.fixes || []).length) {
        card.append(el('p', 'note plan-more',
          '没有检测出你遇到的问题？在下面的框里描述一下（或粘贴报错原文），再点「一键检测」，AI 会针对你的描述再查一遍。'));
      }
      refreshAcct();
    });
    // The answer is shown from its first line; giving the focus back scrolls nothing.
    reveal(reply);
    ask.focus({ preventScroll: true });
  } finally {
    checking = false;
  }
}

// Every finding of the last answer, grouped in the order the groups first appear.
function renderChecks(checks) {
  const box = $('checkList');
  box.replaceChildren();
  const groups = new Map();
  for (const item of checks) {
    if (!groups.has(item.group)) groups.set(item.group, []);
    groups.get(item.group).push(item);
  }
  for (const [group, items] of groups) {
    const section = el('section', 'check-group');
    section.append(el('h3', '', group));
    const list = el('ul', 'list');
    for (const item of items) {
      const row = levelRow(item.level, item.title, item.detail);
      if (item.fix) {
        const fix = item.fix;
        const apply = btn('btn sm primary', fix.label, () => busy(apply, async () => {
          try {
            await applyFix(fix, 'checkSum');
            fixDone(apply);
            loadFixes();
          } catch (e) {
            note('checkSum', errText(e), 'err');
          }
        }, 'checkSum'));
        row.append(apply);
      }
      if (item.open) row.append(viewButton(item.open));
      list.append(row);
    }
    section.append(list);
    box.append(section);
  }
  const errs = checks.filter((item) => item.level === 'err').length;
  const warns = checks.filter((item) => item.level === 'warn').length;
  if (errs || warns) {
    note('checkSum', '发现 ' + errs + ' 个问题、' + warns + ' 个注意项', errs ? 'err' : '');
  } else {
    note('checkSum', '共 ' + checks.length + ' 项，全部正常', 'ok');
  }
}

async function loadFixes() {
  const list = $('fixList');
  let records = [];
  try {
    records = await invoke('list_fixes');
  } catch (e) {
    note('fxMsg', errText(e), 'err');
  }
  list.replaceChildren();
  if (!Array.isArray(records) || records.length === 0) {
    list.append(el('li', 'empty', '还没有做过一键修复。'));
    return;
  }
  const ids = records.map((record) => String(record.id));
  for (const [at, record] of records.entries()) {
    const row = el('li', 'item');
    const text = el('div', 'item-text');
    text.append(el('b', '', record.title));
    text.append(el('small', '', fmtTime(record.time) + ' · ' + (record.files || []).join('、')));
    // The list is drawn anew after an undo: the focus goes on to the record that followed this
    // one (to this one again when the undo failed), else the one before it, else the heading.
    const order = [ids[at], ...ids.slice(at + 1), ...ids.slice(0, at).reverse()];
    const undo = btn('btn sm', '撤回', () => busy(undo, async () => {
      try {
        note('fxMsg', await invoke('undo_fix', { id: record.id }), 'ok');
      } catch (e) {
        note('fxMsg', errText(e), 'err');
      }
      await loadFixes();
      // The outcome line under the records comes into sight (the focus, below, wins over it).
      reveal($('fxMsg'));
    }, () => undoButtonOf(order), 'fixHead'));
    undo.dataset.record = ids[at];
    undo.setAttribute('aria-label', '撤回 ' + record.title);
    row.append(text, undo);
    list.append(row);
  }
}

// The first of the records named by `ids` whose "撤回" can take the focus, or null.
function undoButtonOf(ids) {
  const buttons = new Map([...$('fixList').querySelectorAll('button[data-record]')].map((b) => [b.dataset.record, b]));
  return ids.map((id) => buttons.get(id)).find(usable) || null;
}

// The composer's top edge fades the content out while more of the view lies below the panel's
// edge: as it scrolls, and as the view or the window changes size.
function markBeneath() {
  const panel = $('panel');
  $('dock').classList.toggle('beneath', panel.scrollTop + panel.clientHeight < panel.scrollHeight - 1);
}

// Signed in from here, the focus goes to the check that the sign-in makes available.
defineView('home', { shown: loadFixes, slot: 'checkSum', dock: true, resume: 'checkBtn' });

$('panel').addEventListener('scroll', markBeneath, { passive: true });
const beneathWatch = new ResizeObserver(markBeneath);
beneathWatch.observe($('panel'));
beneathWatch.observe(document.querySelector('.view[data-view="home"]'));

// The check starts from the button, the form, or Enter without Shift (not while an input
// method is composing).
$('composer').addEventListener('submit', (e) => {
  e.preventDefault();
  runChecks();
});
$('ask').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing || e.keyCode === 229) return;
  e.preventDefault();
  runChecks();
});
