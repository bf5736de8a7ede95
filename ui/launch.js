// The launch view: the exit check of every proxy route, the Claude installations with a start
// button each, and the panel of the IP monitor, which keeps drawing the monitor's events.
// Offers: nothing
'use strict';

// The level of the last exit report (null before the first) and the monitor's last status.
Object.assign(state, { ipLevel: null, mon: null });

// The number of the newest exit check. Every showing of the view checks again, also while an
// earlier check still runs (the button itself is held disabled meanwhile); only the newest
// check's answer is drawn, since an older one that arrives later is out of date.
let ipCheck = 0;

async function runIp() {
  const button = $('ipBtn');
  ipCheck += 1;
  const mine = ipCheck;
  const newest = () => mine === ipCheck;
  const refocus = holdFocus(button);
  note('ipSum', '正在检测出口 IP…');
  button.disabled = true;
  try {
    const report = await invoke('check_ip');
    if (!newest()) return;
    state.ipLevel = report.level;
    const list = $('ipList');
    list.replaceChildren();
    for (const route of report.routes || []) {
      // Only what is known, one separator between two: the Chinese faces draw a dash as wide as a
      // character, where it reads as 一.
      const parts = [route.ip, route.location, route.asn, route.org, route.note].filter((p) => p);
      list.append(levelRow(route.level, route.route, parts.join(' · ')));
    }
    if (report.level === 'ok') note('ipSum', '出口正常，可以启动', 'ok');
    else note('ipSum', '出口有问题，建议先切换节点再启动', 'err');
  } catch (e) {
    if (newest()) note('ipSum', errText(e), 'err');
  } finally {
    if (newest()) {
      button.disabled = false;
      button.textContent = '重新检测';
      refocus();
    }
  }
}

async function loadApps() {
  let entries = [];
  try {
    entries = await invoke('find_claude');
  } catch (e) {
    note('lnMsg', errText(e), 'err');
  }
  const list = $('appList');
  list.replaceChildren();
  if (!Array.isArray(entries) || entries.length === 0) {
    list.append(el('li', 'empty', '没有找到 Claude。可以到「安装助手」安装 Claude Code，桌面版从 ' +
      host(CLAUDE_SITE) + ' 下载。'));
    return;
  }
  for (const entry of entries) {
    const row = el('li', 'item');
    const text = el('div', 'item-text');
    text.append(el('b', '', entry.label));
    text.append(el('small', '', entry.path));
    const start = btn('btn sm primary', '启动', () => launchEntry(start, entry));
    start.setAttribute('aria-label', '启动 ' + entry.label);
    row.append(text, start);
    list.append(row);
  }
}

// A start from an exit that was not checked, or not found good, needs the user's word; with
// the automatic monitor ticked the monitor must be running before anything is started.
async function launchEntry(button, entry) {
  await busy(button, async () => {
    if (state.ipLevel !== 'ok') {
      const question = state.ipLevel === null ? '还没检测出口 IP，仍然启动？'
        : '出口 IP 检测有问题，继续启动可能导致封号。仍然启动？';
      if (!await ask(question, '仍然启动')) return;
    }
    if ($('monAuto').checked && !(state.mon && state.mon.running)) {
      const started = await monStart();
      monButtons();
      if (!started) return;
    }
    try {
      note('lnMsg', await invoke('launch_claude', { path: entry.path }), 'ok');
    } catch (e) {
      note('lnMsg', errText(e), 'err');
    }
  });
}

// The interval field's value as whole seconds in 1..3600; anything unusable counts as 1.
function monSec() {
  let seconds = Number($('monSec').value);
  if (Number.isNaN(seconds) || seconds === 0) seconds = 1;
  return Math.min(3600, Math.max(1, Math.round(seconds)));
}

async function monStart() {
  note('monMsg', '正在记录当前出口 IP…');
  try {
    renderMon(await invoke('monitor_start', { interval: monSec(), killCli: $('monCli').checked }));
    return true;
  } catch (e) {
    note('monMsg', errText(e), 'err');
    return false;
  }
}

// The two monitor buttons as the last status says; the button guard leaves them as it found them.
function monButtons() {
  const running = !!(state.mon && state.mon.running);
  $('monStartBtn').disabled = running;
  $('monStopBtn').disabled = !running;
}

async function monStop() {
  const refocus = holdFocus($('monStopBtn'), $('monStartBtn'));
  await busy($('monStopBtn'), async () => {
    try {
      renderMon(await invoke('monitor_stop'));
    } catch (e) {
      // A stop that fails is not shown; the next status tells the truth.
    }
  });
  monButtons();
  refocus();
}

async function monInterval() {
  const seconds = monSec();
  $('monSec').value = String(seconds);
  if (!(state.mon && state.mon.running)) return;
  try {
    renderMon(await invoke('monitor_interval', { interval: seconds }));
  } catch (e) {
    // Not shown: the loop keeps its interval and the next status says which.
  }
}

async function loadMon() {
  try {
    renderMon(await invoke('monitor_status'));
  } catch (e) {
    // The monitor's state is shown when it can be read; nothing to say otherwise.
  }
}

function timeOfDay(ms) {
  return new Date(Number(ms)).toLocaleTimeString();
}

function renderMon(status) {
  if (!status || typeof status !== 'object') return;
  state.mon = status;
  $('monStartBtn').disabled = !!status.running;
  $('monStopBtn').disabled = !status.running;
  if (!status.running) {
    note('monMsg', status.checks ? '监测已停止' : '');
  } else {
    // No current address yet: its part is left out rather than shown as a dash.
    let line = '监测中 · ' + (status.route || '') + ' · 基准 ' + (status.baseline || []).join(' / ') +
      (status.last_ip ? ' · 当前 ' + status.last_ip : '') + ' · 每 ' + status.interval + ' 秒 · 已检测 ' +
      status.checks + ' 次 ' + (status.last_at ? timeOfDay(status.last_at) : '');
    if (status.fails) line += ' · 连续失败 ' + status.fails + ' 次';
    note('monMsg', line, status.tripped ? 'err' : 'ok');
  }
  const alert = $('monAlert');
  alert.hidden = !status.alert;
  alert.textContent = status.alert ? (status.alert_at ? timeOfDay(status.alert_at) + ' ' : '') + status.alert : '';
  alert.classList.toggle('tripped', !!status.tripped);
}

defineView('launch', {
  slot: 'lnMsg',
  shown() {
    runIp();
    loadApps();
    loadMon();
  },
});

$('ipGeoHost').textContent = host(IP_GEO);
$('ipBtn').addEventListener('click', runIp);
// A started monitor disables its start button: the focus goes on to "停止监测".
$('monStartBtn').addEventListener('click', async () => {
  const refocus = holdFocus($('monStartBtn'), $('monStopBtn'));
  await busy($('monStartBtn'), monStart);
  monButtons();
  refocus();
});
$('monStopBtn').addEventListener('click', monStop);
$('monSec').addEventListener('change', monInterval);
if (K && typeof K.listen === 'function') {
  K.listen('ip-monitor', (event) => renderMon(event.payload));
}
