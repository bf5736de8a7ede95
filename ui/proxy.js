// The proxy view: the proxies in use, writing or clearing the tools' proxy settings, and a
// trusted root certificate for Claude Code.
// Offers: nothing
'use strict';

async function loadProxy() {
  const info = $('pxInfo');
  rows(info, [['状态', '正在检测…']]);
  let report;
  try {
    report = await invoke('detect_proxy');
  } catch (e) {
    note('pxMsg', errText(e), 'err');
    return;
  }
  rows(info, [
    ['系统代理', report.system ? report.system + '（' + (report.system_on ? '已开启' : '未开启') + '）' : '没有'],
    ['正在监听', (report.listening || []).length ? report.listening.join('、') : '没有发现本机代理端口'],
    ['Codex', report.codex || '直连'],
    ['Claude Code', report.claude || '直连'],
  ]);
  const field = $('pxUrl');
  if (!field.value) field.value = report.suggested || report.codex || report.claude || '';
}

// The fixes of one write button, one after the other; the first refusal stops the rest and
// the replies of those already applied stay in front of it.
async function setProxy(button, ids) {
  const url = $('pxUrl').value.trim();
  if (!url) {
    note('pxMsg', '请先填写代理地址', 'err');
    return;
  }
  await busy(button, async () => {
    const replies = [];
    try {
      for (const id of ids) replies.push(await applyFix({ id, params: { url } }));
      note('pxMsg', replies.join('；'), 'ok');
    } catch (e) {
      note('pxMsg', replies.concat(errText(e)).join('；'), 'err');
    }
  });
  loadProxy();
}

async function clearProxy() {
  await busy($('pxClear'), async () => {
    try {
      await applyFix({ id: 'proxy_clear' }, 'pxMsg');
    } catch (e) {
      note('pxMsg', errText(e), 'err');
    }
  });
  loadProxy();
}

// The path goes as typed (trimmed), also when empty: the back end names what is wrong with it.
async function trustCa() {
  await busy($('caBtn'), async () => {
    try {
      await applyFix({ id: 'claude_ca', params: { path: $('caPath').value.trim() } }, 'caMsg');
    } catch (e) {
      note('caMsg', errText(e), 'err');
    }
  });
}

defineView('proxy', { shown: loadProxy, slot: 'pxMsg' });

$('pxReload').addEventListener('click', () => {
  $('pxUrl').value = '';
  loadProxy();
});
$('pxBoth').addEventListener('click', () => setProxy($('pxBoth'), ['codex_proxy', 'claude_proxy']));
$('pxCodex').addEventListener('click', () => setProxy($('pxCodex'), ['codex_proxy']));
$('pxClaude').addEventListener('click', () => setProxy($('pxClaude'), ['claude_proxy']));
$('pxClear').addEventListener('click', clearProxy);
$('caBtn').addEventListener('click', trustCa);
