// The e-mail confirmation screen. A service that cannot send mail says so (`mail` false) and
// confirms the address on request, so that step comes first, then continuing.
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';
import { TEXT, textOf } from './auth-replies.js';
import { api } from './auth-calls.js';
import { heading, linkButton, messageLine, primaryButton, secondaryButton, setButtonEnabled } from './auth-parts.js';
import { msg, setCard } from './auth-screen.js';

function explanation(address, noMail) {
  const bold = () => el('b', { text: address, style: 'color:' + PALETTE.ink + ';' });
  return noMail
    ? ['This computer’s account service cannot send email, so no link was sent to ', bold(),
      '. Choose “' + TEXT.confirmHere + '” below, then continue.']
    : ['We sent a link to ', bold(), '. Open it, then continue.'];
}

function continueAfterCheck(gate, address) {
  gate.actions.check(true).then(() => {
    // still unconfirmed: the check drew this screen again; say why it stays
    if (gate.screen.mode !== 'unverified') return;
    msg(gate.screen, gate.noMail
      ? address + ' is not confirmed yet. Choose “' + TEXT.confirmHere + '” first.'
      : 'Your address is not confirmed yet. Open the link we sent to ' + address + ', then continue.', false);
  });
}

function confirmedNow(gate, r) {
  if (r && typeof r.message === 'string' && r.message) msg(gate.screen, r.message.replace(/^Error:\s*/, ''), true);
  else msg(gate.screen, TEXT.confirmedHere, true);
}

// "Resend email", or on a service without mail "Confirm this address".
function resend(gate, button, label) {
  setButtonEnabled(button, false);
  button.textContent = 'Sending…';
  api('/api/auth/resend-verification', {}).then((r) => {
    if (r && r.confirmed === true) confirmedNow(gate, r);
    else if (r && r.sent === false) msg(gate.screen, TEXT.mailOff, false);
    else msg(gate.screen, TEXT.mailSent, true);
  }, (e) => {
    // an older local service answered its confirmation with a status of 501
    if (e && e.body && e.body.confirmed === true) confirmedNow(gate, e.body);
    else msg(gate.screen, textOf(e), false);
  }).then(() => {
    setButtonEnabled(button, true);
    button.textContent = label;
  });
}

// Without mail the address is confirmed here, before continuing: that button comes first.
function confirmHereButton() {
  return secondaryButton('kv-a-resend', TEXT.confirmHere);
}

export function showUnverified(gate, email) {
  const noMail = gate.noMail;
  const address = email == null ? '' : String(email);
  const cont = primaryButton('kv-a-continue', 'I\'ve confirmed — continue');
  const resendLabel = noMail ? TEXT.confirmHere : 'Resend email';
  const again = noMail ? confirmHereButton() : linkButton('kv-a-resend', resendLabel);
  const out = linkButton('kv-a-out', 'Sign out');
  const links = el('p', { style: 'display:flex;justify-content:space-between;margin:16px 0 0;font-size:13px;' }, noMail ? [out] : [again, out]);
  setCard(gate.screen, 'unverified', [
    heading('Confirm your email'),
    el('p', { style: 'margin:0 0 14px;color:' + PALETTE.hud + ';' }, explanation(address, noMail)),
    messageLine(),
    noMail ? again : null,
    cont,
    links,
  ]);
  cont.addEventListener('click', () => continueAfterCheck(gate, address));
  again.addEventListener('click', () => resend(gate, again, resendLabel));
  out.addEventListener('click', () => { gate.actions.signOut().catch(() => {}); });
}
