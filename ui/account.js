// The account area of the header and the account dialog: signing in by password or e-mail code,
// registering, the captcha and the code's resend delay, the balance, signing out.
// Offers: refreshAcct, openLogin
'use strict';

const lg = { mode: 'password', captchaId: '', challenge: '' };

function fmtCny(cents) { return '¥' + (Number(cents || 0) / 100).toFixed(2); }

function renderAcct(status) {
  state.acct = status || null;
  const signedIn = !!(status && status.signed_in);
  $('lgOpen').hidden = signedIn;
  $('userChip').hidden = !signedIn;
  if (signedIn) {
    const email = String(status.email || '');
    const at = email.indexOf('@');
    const shown = at > 0 ? email[0] + '***@' + email.slice(at + 1) : email;
    $('userMail').textContent = shown;
    // A long address is cut short in the header: the pointer shows all of it.
    $('userMail').title = shown;
    $('userBal').textContent = '余额 ' + fmtCny(status.balance_cents);
  }
  showPlanLogins(signedIn);
  updateAcctKeyRow();
}

// The outcome of signing in or out: the home view's line keeps it, and another view shown at
// the time tells it on its own line too.
function tellAccount(text, kind) {
  note('checkSum', text, kind);
  const slot = viewSlot();
  if (slot) note(slot, text, kind);
}

async function refreshAcct() {
  try {
    renderAcct(await invoke('account_me'));
  } catch (e) {
    // The service may be unreachable: the last drawing stays.
  }
}

// The tabs, rows, labels and texts of a mode.
function drawLgMode(mode) {
  const register = mode === 'register';
  selectTab($('lgTabs'), (tab) => tab.dataset.lg === mode);
  $('lgCapRow').hidden = mode === 'password';
  $('lgCodeRow').hidden = mode === 'password';
  $('lgPwRow').hidden = mode === 'code';
  $('lgInvRow').hidden = !register;
  $('lgPwLabel').textContent = register ? '设置密码' : '密码';
  $('lgPw').autocomplete = register ? 'new-password' : 'current-password';
  $('lgTitle').textContent = register ? '注册 Kovra' : '登录 Kovra';
  $('lgSub').textContent = register ? '填写邀请码可领 ¥1，注册后 AI 检测和一键中文立即可用'
    : '和 ' + host(SERVICE) + ' 是同一个账号';
  $('lgSubmit').textContent = register ? '注册并登录' : '登录';
}

function setLgMode(mode) {
  lg.mode = mode;
  drawLgMode(mode);
  note('lgMsg', '');
  if (mode !== 'password') loadCaptcha();
}

// The dialog stands where its longest form, the registration with a line of message, would stand
// in the middle of the window, whatever the mode: its top, and the tab row under the pointer, stay
// put when the user switches between the three ways in. The longest form is drawn and measured
// and the mode drawn again before the engine paints.
function placeLgDlg() {
  const dialog = $('lgDlg');
  if (!dialog.open) return;
  const message = $('lgMsg');
  const text = message.textContent;
  if (!text) message.textContent = '\u00a0';
  dialog.style.marginTop = '';
  dialog.style.maxHeight = '';
  drawLgMode('register');
  const tallest = dialog.offsetHeight;
  drawLgMode(lg.mode);
  message.textContent = text;
  const top = Math.max(10, Math.floor((innerHeight - tallest) / 2));
  dialog.style.marginTop = top + 'px';
  dialog.style.marginBottom = '0';
  // A longer message than one line scrolls inside the dialog rather than past the window's edge.
  dialog.style.maxHeight = 'calc(100vh - ' + (top + 10) + 'px)';
}

async function loadCaptcha() {
  try {
    const captcha = await invoke('account_captcha');
    lg.captchaId = captcha.id;
    lg.challenge = '';
    // Only a picture carried inside the reply is shown: never an address to load from.
    const image = String(captcha.image || '');
    if (/^data:image\/[a-z0-9.+-]+;base64,/i.test(image)) $('lgCapImg').src = image;
    else $('lgCapImg').removeAttribute('src');
    $('lgCap').value = '';
  } catch (e) {
    note('lgMsg', errText(e), 'err');
  }
}

// When what opened the dialog is gone afterwards ("登录 / 注册" hides once signed in), the focus
// goes to the control the shown view names for it, else to the line that tells the outcome, or
// to the view's heading.
function openLogin(mode) {
  setLgMode(mode || 'password');
  openModal($('lgDlg'), $('lgEmail'), viewResume, viewSlot, viewHeading);
  placeLgDlg();
}

// The e-mail code button counts down its resend delay and holds itself disabled meanwhile (the
// focus goes on to the code's field); the count goes on when the dialog closes or the mode changes.
function codeCountdown(button) {
  let left = 60;
  button.dataset.hold = '1';
  button.disabled = true;
  button.textContent = left + ' 秒后重发';
  const timer = setInterval(() => {
    left -= 1;
    if (left > 0) {
      button.textContent = left + ' 秒后重发';
      return;
    }
    clearInterval(timer);
    delete button.dataset.hold;
    button.disabled = false;
    button.textContent = '重新发送';
  }, 1000);
}

async function sendCode() {
  const captcha = $('lgCap').value;
  if (!/^[0-9]{4}$/.test(captcha.trim())) {
    note('lgMsg', '请先填写图中的 4 位数字', 'err');
    return;
  }
  const button = $('lgSend');
  await busy(button, async () => {
    try {
      lg.challenge = await invoke('account_send_code', {
        email: $('lgEmail').value.trim(),
        purpose: lg.mode === 'register' ? 'register' : 'login',
        captchaId: lg.captchaId,
        captcha,
      });
      note('lgMsg', '验证码已发送到邮箱，5 分钟内有效', 'ok');
      codeCountdown(button);
    } catch (e) {
      note('lgMsg', errText(e), 'err');
      loadCaptcha();
    }
  }, 'lgCode');
}

async function submitLogin() {
  const mode = lg.mode;
  if (mode !== 'password' && !lg.challenge) {
    note('lgMsg', '请先发送邮箱验证码', 'err');
    return;
  }
  note('lgMsg', mode === 'register' ? '正在注册…' : '正在登录…');
  await busy($('lgSubmit'), async () => {
    try {
      // Every field as typed, also those of rows the mode hides: the back end decides by mode.
      const status = await invoke('account_auth', {
        req: {
          mode,
          email: $('lgEmail').value,
          password: $('lgPw').value,
          code: $('lgCode').value,
          challenge_id: lg.challenge,
          invite: $('lgInv').value,
        },
      });
      renderAcct(status);
      for (const id of ['lgEmail', 'lgCap', 'lgCode', 'lgPw', 'lgInv']) $(id).value = '';
      const done = mode === 'register' ? '注册成功' : '登录成功';
      const cents = Number((status && status.balance_cents) || 0);
      const [text, kind] = cents > 0 ? [done + '，余额 ' + fmtCny(cents) + '，AI 检测已可用', 'ok']
        : [done + '。余额为 0，充值后才能用 AI 检测', 'err'];
      tellAccount(text, kind);
      $('lgDlg').close();
    } catch (e) {
      note('lgMsg', errText(e), 'err');
    }
  });
}

// The service's answer does not matter; a sign-in that stayed on this machine does: the page
// then says why and keeps showing the account, which is still signed in.
async function logout() {
  const refocus = holdFocus($('lgOut'), 'lgOpen');
  try {
    await invoke('account_logout');
    renderAcct(null);
  } catch (e) {
    tellAccount(errText(e), 'err');
  }
  refocus();
}

setLgMode('password');
$('lgOpen').addEventListener('click', () => openLogin('password'));
$('lgOut').addEventListener('click', logout);
$('lgCancel').addEventListener('click', () => $('lgDlg').close());
for (const tab of document.querySelectorAll('#lgDlg .tab')) {
  tab.addEventListener('click', () => setLgMode(tab.dataset.lg));
}
tabKeys($('lgTabs'), (tab) => setLgMode(tab.dataset.lg));
addEventListener('resize', placeLgDlg);
$('lgCapImg').addEventListener('click', loadCaptcha);
$('lgCapImg').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    loadCaptcha();
  }
});
$('lgSend').addEventListener('click', sendCode);
// Enter in the form submits it; the page never navigates.
$('lgForm').addEventListener('submit', (e) => {
  e.preventDefault();
  submitLogin();
});
