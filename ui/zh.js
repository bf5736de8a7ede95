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

// A manual row: one language fix.

async function zhFix(button) {
  await busy(button, async () => {
    try {
      note('zhMsg', (await applyFix({ id: button.dataset.zh })) + '。请完全退出客户端后重新打开', 'ok');
    } catch (e) {
      note('zhMsg', errText(e), 'err');
    }
  });
}

$('zhBtn').addEventListener('click', runZh);
for (const button of document.querySelectorAll('[data-zh]')) {
  button.addEventListener('click', () => zhFix(button));
}
