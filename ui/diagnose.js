// The diagnosis view: a pasted error text matched against the known causes, with a fix button
// or a way to the right view for each.
// Offers: nothing
'use strict';

function diagnosisRow(finding) {
  const row = el('li', 'item diag');
  const text = el('div', 'item-text');
  text.append(el('b', '', finding.title));
  text.append(el('small', '', finding.cause));
  const outcome = el('p', 'slot outcome');
  outcome.setAttribute('role', 'status');
  outcome.setAttribute('aria-live', 'polite');
  outcome.hidden = true;
  text.append(outcome);
  row.append(text);
  const tell = (message, kind) => {
    note(outcome, message, kind);
    outcome.hidden = !outcome.textContent;
  };
  if (finding.fix) {
    const fix = finding.fix;
    const apply = btn('btn sm primary', fix.label, () => busy(apply, async () => {
      try {
        tell(await applyFix(fix), 'ok');
      } catch (e) {
        tell(errText(e), 'err');
      }
    }));
    row.append(apply);
  }
  if (finding.open) row.append(viewButton(finding.open));
  return row;
}

async function runDiagnose() {
  const text = $('dgText').value;
  const list = $('dgList');
  const fill = (items) => {
    list.replaceChildren(...items);
    list.hidden = items.length === 0;
  };
  if (!text.trim()) {
    fill([el('li', 'empty', '请先粘贴报错内容')]);
    return;
  }
  await busy($('dgBtn'), async () => {
    let findings;
    try {
      findings = await invoke('diagnose', { text });
    } catch (e) {
      return;  // not shown; the list stays as it was
    }
    if (!Array.isArray(findings) || findings.length === 0) {
      fill([el('li', 'empty', '没有匹配到已知原因。可以先运行「一键检测」，或把完整报错发给 Kovra 客服。')]);
      return;
    }
    fill(findings.map(diagnosisRow));
  });
}

$('dgBtn').addEventListener('click', runDiagnose);
