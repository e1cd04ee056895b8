// The sign-up probe: on a signed-out program, creates an account through the form (the test
// account comes from the environment, through the host), reaches the unverified screen and signs
// out again. Signing out reloads the page; the run finishes in the reloaded page.
import { $, callChange, errText, json, until, wait, writer } from './kit.js';

const RESUME_KEY = 'kv_signup_probe_resume';
const exists = (id) => !!$(id);
const message = () => json($('kv-a-msg') ? $('kv-a-msg').textContent : '');

function finisher(say) {
  let finished = false;
  return () => {
    if (finished) return;
    finished = true;
    try { window.sessionStorage.removeItem(RESUME_KEY); } catch { /* none */ }
    say('signed out; form back=' + exists('kv-a-go'));
    say('DONE');
  };
}

function fill(id, value) {
  const field = $(id);
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  return field;
}

// The form filled in and sent; answers whether the unverified screen came.
async function submitForm(say, account) {
  say('signup form: consent=' + exists('kv-a-consent') + ' terms=' + exists('kv-a-terms') + ' privacy=' + exists('kv-a-privacy'));
  const consent = $('kv-a-consent');
  const go = $('kv-a-go');
  if (!consent || !go) { say('FAILED consent controls missing'); return false; }
  say('unchecked: go.disabled=' + go.disabled);
  fill('kv-a-email', account.email);
  const pass = fill('kv-a-pass', account.password);
  pass.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  say('enter-while-unchecked msg=' + message());
  const terms = $('kv-a-terms');
  if (terms) terms.click();
  say('terms click dispatched (system browser should open /terms)');
  consent.checked = true;
  callChange(consent);
  say('checked: go.disabled=' + go.disabled);
  go.click();
  await until(() => exists('kv-a-continue'), 20000);
  say('after submit: unverified-screen=' + exists('kv-a-continue') + ' msg=' + message());
  if (!exists('kv-a-continue')) { say('FAILED signup did not reach the unverified screen'); return false; }
  return true;
}

async function run(D, say, finish) {
  // The sign-in gate starts with the workspace's modules: wait for its form, not a fixed time.
  await until(() => exists('kv-a-swap'), 20000);
  const auth = $('kv-auth');
  const shown = !!auth && !auth.hidden && getComputedStyle(auth).display !== 'none' && auth.getClientRects().length > 0;
  say('auth overlay=' + !!auth + ' visible=' + shown);
  if (!exists('kv-a-swap')) {
    say('FAILED no auth form \u2014 app is signed in; aborting without touching the session');
    return;
  }
  const account = await D.invoke('probe_signup_account');
  $('kv-a-swap').click();
  await wait(300);
  if (!await submitForm(say, account)) return;
  try { window.sessionStorage.setItem(RESUME_KEY, '1'); } catch { /* finishes here */ }
  await D.signOut();
  await wait(1500);
  finish();
}

export function signupProbe(D, env) {
  const say = writer(env, '[signupprobe] ');
  const finish = finisher(say);
  let resumed = false;
  try { resumed = window.sessionStorage.getItem(RESUME_KEY) === '1'; } catch { resumed = false; }
  if (resumed) {
    // The reloaded page builds the sign-in form with the workspace's modules.
    until(() => exists('kv-a-go'), 20000).then(finish);
    return;
  }
  run(D, say, finish).catch((e) => { say('FAILED ' + errText(e)); });
}
