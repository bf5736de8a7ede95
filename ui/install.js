// The install view: install commands started in a terminal window, and which tools are there.
// Offers: nothing
'use strict';

async function loadInstall() {
  let checks;
  try {
    checks = await invoke('run_checks', { key: null });
  } catch (e) {
    return;
  }
  const hints = { 'Claude Code': 'claude', Git: 'git', 'Node.js': 'node', Codex: 'codex' };
  for (const item of checks || []) {
    const id = hints[item.title];
    if (item.group !== '客户端' || !id || item.level !== 'ok') continue;
    note('inHint-' + id, '已安装 · ' + item.detail, 'ok');
  }
}

defineView('install', { shown: loadInstall, slot: 'inMsg' });

for (const button of document.querySelectorAll('[data-install]')) {
  button.addEventListener('click', () => runTerminal(button, 'inMsg', button.dataset.install));
}
$('codexSite').addEventListener('click', () => openUrl(CODEX_PAGE));
