// The plan card: the answer of the one-click check and of one-click Chinese, with a button per
// fix and one for all of them.
// Offers: renderPlan, afterPlanFix, fixDone, showPlanLogins
'use strict';

// A fix is done: its button says so and stays disabled. Once every fix of the card
// is done, the button for all of them is not offered any more either (a new check brings a new
// card).
function fixDone(button) {
  markDone(button);
  const card = button.closest('.plan');
  const all = card && card.querySelector('.plan-all button');
  if (!all || ![...card.querySelectorAll('.plan-fixes button')].every((b) => b.dataset.hold)) return;
  markDone(all);
}

// A button whose work is done says so, in a look that stays readable (not the faded look of a
// button that cannot be used yet).
function markDone(button) {
  button.textContent = '已完成';
  button.dataset.hold = '1';
  button.disabled = true;
  button.classList.add('done');
}

// What follows every use of a plan card's buttons: the records, then the account (balance).
async function afterPlanFix() {
  await loadFixes();
  refreshAcct();
}

// The sign-in links of the answers shown so far follow the account: an answer drawn while signed
// out no longer offers to sign in once the user has.
function showPlanLogins(signedIn) {
  for (const link of document.querySelectorAll('.plan-login')) link.hidden = signedIn;
}

// Fills `box` with the plan card: head, note, the fixes with a button each and one for all.
function renderPlan(box, plan, followUp) {
  box.hidden = false;
  box.replaceChildren();
  const head = el('div', 'plan-head');
  head.append(plan.ai
    ? el('span', 'plan-tag ai', 'AI 分析 · ' + plan.model + ' · ' + plan.tokens + ' tokens')
    : el('span', 'plan-tag', '本地检测（未调用 AI）'));
  head.append(el('span', 'plan-summary', plan.summary || ''));
  box.append(head);
  if (plan.note) {
    const text = el('p', 'plan-note', plan.note);
    if (String(plan.note).includes('登录')) {
      const link = btn('link plan-login', '登录 / 注册', () => openLogin('register'));
      link.hidden = !!(state.acct && state.acct.signed_in);
      text.append(' ', link);
    }
    box.append(text);
  }
  const fixes = Array.isArray(plan.fixes) ? plan.fixes : [];
  if (fixes.length === 0) return;

  const list = el('ul', 'list plan-fixes');
  const outcome = el('p', 'slot plan-outcome');
  outcome.setAttribute('role', 'status');
  outcome.setAttribute('aria-live', 'polite');
  // One fix, inside its own button's guard: a finished fix keeps its button disabled.
  const applyOne = (fix, button) => busy(button, async () => {
    try {
      const reply = await applyFix(fix, outcome);
      fixDone(button);
      return { ok: true, reply };
    } catch (e) {
      note(outcome, errText(e), 'err');
      return { ok: false };
    }
  }, outcome);
  const buttons = fixes.map((fix) => {
    const row = el('li', 'item');
    const text = el('div', 'item-text');
    text.append(el('b', '', fix.label), el('small', '', fix.reason));
    const button = btn('btn sm primary', '修复', async () => {
      if (button.disabled) return;
      await applyOne(fix, button);
      await followUp();
    });
    button.setAttribute('aria-label', '修复：' + fix.label);
    button.dataset.fix = fix.id;
    row.append(text, button);
    list.append(row);
    return button;
  });
  const all = btn('btn primary', fixes.length > 1 ? '全部修复（' + fixes.length + ' 项）' : '修复', () => busy(all, async () => {
    const replies = [];
    for (let i = 0; i < fixes.length; i += 1) {
      if (buttons[i].disabled) continue;
      const result = await applyOne(fixes[i], buttons[i]);
      if (result && result.ok) replies.push(result.reply);
    }
    if (replies.length) {
      note(outcome, replies.join('；') + '。完全退出客户端后重新打开即可生效，可在修复记录里撤回', 'ok');
    }
    await followUp();
  }, outcome));
  const actions = el('div', 'row plan-all');
  actions.append(all);
  box.append(list, actions, outcome);
}

