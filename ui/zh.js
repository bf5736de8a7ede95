// The one-click Chinese view: the AI's language plan in a plan card, and the four manual rows.
// Offers: nothing
'use strict';

const ZH_STAGES = ['读取 Codex 语言设置…', '读取 Claude 语言设置…', 'AI 正在检查…', '生成修改方案…'];

async function runZh() {
  note('zhMsg', '');
  $('zhPlan').hidden = true;
  await busy($('zhBtn'), async () => {
    const done = progress('zh', ZH_STAGES);
    let plan;
    try {
      plan = await invoke('ai_zh');
    } catch (e) {
      done(false);
      note('zhMsg', errText(e), 'err');
      return;
    }
    done(true);
    renderPlan($('zhPlan'), plan, afterPlanFix);
    refreshAcct();
  });
}

// A manual row: one language fix. Its outcome shows in the row itself, beside the button the user
// pressed (the view's line above is scrolled out of sight by then); a fix the plan card still
// offers is marked done there too.
function zhFix(button) {
  return busy(button, async () => {
    const line = button.closest('li').querySelector('.outcome');
    try {
      const reply = await applyFix({ id: button.dataset.zh });
      note(line, reply + '。请完全退出客户端后重新打开', 'ok');
      for (const planned of document.querySelectorAll('#zhPlan button[data-fix]')) {
        if (planned.dataset.fix === button.dataset.zh && !planned.dataset.hold) fixDone(planned);
      }
    } catch (e) {
      note(line, errText(e), 'err');
    }
    line.hidden = false;
  });
}

defineView('zh', { slot: 'zhMsg' });

$('zhBtn').addEventListener('click', runZh);
for (const button of document.querySelectorAll('[data-zh]')) {
  const line = el('p', 'slot outcome');
  line.setAttribute('role', 'status');
  line.setAttribute('aria-live', 'polite');
  line.hidden = true;
  button.closest('li').querySelector('.item-text').append(line);
  button.addEventListener('click', () => zhFix(button));
}
