// The sign-in and sign-up forms and their submission: sign-up posts the new account, then both
// log this device in. One submission at a time (gate.busy).
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';
import { TEXT, failureText } from './auth-replies.js';
import { api, deviceLogin, openExternal } from './auth-calls.js';
import { field, heading, linkButton, messageLine, primaryButton, setButtonEnabled, wordmark } from './auth-parts.js';
import { msg, setCard } from './auth-screen.js';
import { acceptLogin, rememberAgreedTerms } from './signed-in.js';

const FOCUS_DELAY_MS = 30;

function hostName(D) {
  try {
    return new URL(D.baseUrl).host || D.baseUrl;
  } catch {
    return D.baseUrl || '';
  }
}

function openDocument(gate, path) {
  openExternal(path).catch(() => {
    msg(gate.screen, 'Could not open the browser. The documents are at ' + hostName(gate.D) + path + '.', false);
  });
}

function consentRow(gate) {
  const consent = el('input', { type: 'checkbox', id: 'kv-a-consent', style: 'margin:2px 0 0;flex:none;accent-color:' + PALETTE.amber + ';' });
  const terms = linkButton('kv-a-terms', 'Terms of Service', PALETTE.amber);
  const privacy = linkButton('kv-a-privacy', 'Privacy Policy', PALETTE.amber);
  terms.addEventListener('click', () => openDocument(gate, '/terms'));
  privacy.addEventListener('click', () => openDocument(gate, '/privacy'));
  const row = el('div', { style: 'display:flex;gap:8px;align-items:flex-start;margin:0 0 14px;font-size:13px;color:' + PALETTE.hud + ';' }, [
    consent,
    el('label', { htmlFor: 'kv-a-consent', style: 'display:block;margin:0;line-height:1.45;' }, ['I agree to the ', terms, ' and ', el('span', { style: 'white-space:nowrap;' }, [privacy, '.'])]),
  ]);
  return { row, consent };
}

function textInput(type, id, autocomplete) {
  return el('input', { type, id, autocomplete });
}

// The form's fields and buttons, on the screen.
function drawForm(gate, kind, email) {
  const signup = kind === 'signup';
  const emailIn = textInput('email', 'kv-a-email', 'username');
  emailIn.setAttribute('autocapitalize', 'off');
  emailIn.setAttribute('spellcheck', 'false');
  emailIn.value = email || '';
  const passIn = textInput('password', 'kv-a-pass', signup ? 'new-password' : 'current-password');
  const go = primaryButton('kv-a-go', signup ? 'Create account' : 'Sign in');
  const swap = linkButton('kv-a-swap', signup ? 'I already have an account' : 'Create an account');
  const kids = [wordmark(), heading(signup ? 'Create your account' : 'Sign in')];
  const nameIn = signup ? textInput('text', 'kv-a-name', 'name') : null;
  if (nameIn) kids.push(field('Name (optional)', nameIn));
  kids.push(field('Email', emailIn), field('Password', passIn));
  const consent = signup ? consentRow(gate) : null;
  if (consent) kids.push(consent.row);
  kids.push(messageLine(), go, el('p', { style: 'margin:16px 0 0;text-align:center;font-size:13px;' }, [swap]));
  setCard(gate.screen, kind, kids);
  return { kind, email: emailIn, pass: passIn, name: nameIn, consent: consent && consent.consent, go, swap };
}

export function showForm(gate, kind, email) {
  const form = drawForm(gate, kind, email);
  const { consent, go } = form;
  const emailIn = form.email;
  const passIn = form.pass;
  if (consent) {
    setButtonEnabled(go, false);
    consent.addEventListener('change', () => { if (!gate.busy) setButtonEnabled(go, consent.checked); });
  }
  go.addEventListener('click', () => submit(gate, form));
  for (const input of [emailIn, passIn]) {
    input.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter') return;
      ev.preventDefault();
      if (consent && !consent.checked) msg(gate.screen, TEXT.agree, false);
      else submit(gate, form);
    });
  }
  form.swap.addEventListener('click', () => showForm(gate, kind === 'signup' ? 'signin' : 'signup', emailIn.value));
  setTimeout(() => {
    if (!emailIn.isConnected) return;
    (email ? passIn : emailIn).focus();
  }, FOCUS_DELAY_MS);
}

function createAccount(gate, form, email, password) {
  return api('/api/auth/signup', {
    email,
    password,
    name: form.name ? form.name.value.trim() : '',
    consent: form.consent.checked,
  }).then((made) => {
    gate.agreedNow = true;
    if (made && made.mail === false) gate.noMail = true;
    rememberAgreedTerms(gate, made && made.legal && made.legal.revision);
  });
}

function submit(gate, form) {
  if (gate.busy) return;
  const signup = form.kind === 'signup';
  const email = form.email.value.trim();
  const password = form.pass.value;
  if (!email || !password) {
    msg(gate.screen, TEXT.enterBoth, false);
    return;
  }
  if (signup && !form.consent.checked) {
    msg(gate.screen, TEXT.agree, false);
    return;
  }
  gate.busy = true;
  setButtonEnabled(form.go, false);
  form.go.textContent = signup ? 'Creating…' : 'Signing in…';
  msg(gate.screen, '');
  const gen = ++gate.submitGen;
  // A device login that answers after its deadline still completes, as long as nothing else
  // has started since and the same form is showing.
  const lateLogin = (reply) => {
    if (gen === gate.submitGen && !gate.busy && gate.screen.mode === form.kind) acceptLogin(gate, reply);
  };
  let created = false;
  const first = signup ? createAccount(gate, form, email, password).then(() => { created = true; }) : Promise.resolve();
  first.then(() => deviceLogin({ email, password, label: 'Desktop' }, lateLogin)).then((reply) => {
    gate.busy = false;
    acceptLogin(gate, reply);
  }, (e) => {
    gate.busy = false;
    if (gen !== gate.submitGen) return;
    // The account was made but not signed in here (a keyring that refused the key, say): trying
    // again is signing in to it, so the sign-in form takes over with the address kept.
    if (created && gate.screen.mode === form.kind) showForm(gate, 'signin', email);
    msg(gate.screen, failureText(e), false);
  }).then(() => {
    if (!form.go.isConnected) return;
    form.go.textContent = signup ? 'Create account' : 'Sign in';
    setButtonEnabled(form.go, !signup || form.consent.checked);
  });
}
