// The version view: Claude Code's version and update channel, turning the auto-update off,
// the stable channel, and installing one version in a terminal window.
// Offers: nothing
'use strict';

async function loadVersion() {
  const info = $('vrInfo');
  rows(info, [['状态', '正在读取…']]);
  let v;
  try {
    v = await invoke('claude_version_info');
  } catch (e) {
    note('vrMsg', errText(e), 'err');
    return;
  }
  rows(info, [
    ['本机版本', v.installed || '没有检测到 Claude Code'],
    // A lookup that failed leaves a dash, not a blank row that reads as a drawing fault.
    ['stable', v.stable || '—'],
    ['latest', v.latest || '—'],
    ['自动更新', v.autoupdate_off ? '已关闭' : '开启'],
    ['更新渠道', v.channel || 'latest（默认）'],
  ]);
  $('vrAutoOff').disabled = !!v.autoupdate_off;
  $('vrStable').disabled = v.channel === 'stable';
  if (!$('vrVer').value && v.stable) $('vrVer').placeholder = v.stable;
}

// The two buttons are set from the information reloaded after the fix, so that a setting
// that is now in force cannot be applied again.
// A button whose setting is now in force stays disabled: the focus goes to the outcome.
async function versionFix(button, id) {
  const refocus = holdFocus(button, 'vrMsg');
  await busy(button, async () => {
    try {
      await applyFix({ id }, 'vrMsg');
    } catch (e) {
      note('vrMsg', errText(e), 'err');
    }
  });
  await loadVersion();
  refocus();
}

function installVersion() {
  const field = $('vrVer');
  const version = field.value.trim() || field.placeholder || 'stable';
  return runTerminal($('vrInstall'), 'vrMsg', 'claude_install_version', version);
}

defineView('version', { shown: loadVersion, slot: 'vrMsg' });

$('vrAutoOff').addEventListener('click', () => versionFix($('vrAutoOff'), 'claude_autoupdate_off'));
$('vrStable').addEventListener('click', () => versionFix($('vrStable'), 'claude_stable'));
$('vrInstall').addEventListener('click', installVersion);
