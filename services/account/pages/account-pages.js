// The account service's own web pages, for the system browser: home and account
// settings (change the password, sign out the other devices, delete the account with its
// scripts). The browser is signed in by the hand-off from the program. Forms are posted to this
// same origin only (the server refuses other origins) and carry a token bound to the session.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { checkPassword, hashPassword } from '../passwords.js';
import { LIMITS } from '../validate.js';
import { html, page } from './html.js';

export const FORM_PATHS = Object.freeze(['/account/password', '/account/sign-out-others', '/account/delete', '/account/sign-out']);

const FROM_PROGRAM = 'Open this page from Orlavoce: Account › “Account settings ↗”. It signs this browser in for you.';

// `throttle`: the sign-in's (login-throttle.js), so a form's password guesses count with the
// sign-in's and are held alike.
export function createAccountPages(store, { minPassword = 8, throttle }) {
  const secret = randomBytes(32);
  const tokenFor = (sid) => createHmac('sha256', secret).update(String(sid)).digest('base64url');
  const tokenOk = (sid, given) => {
    const want = Buffer.from(tokenFor(sid));
    const got = Buffer.from(String(given || ''));
    return got.length === want.length && timingSafeEqual(got, want);
  };

  const liveScripts = (email) => store.scriptsOf(email).filter((r) => !r.deleted).length;

  function settingsPage(user, sid, { ok = '', bad = '', status = 200 } = {}) {
    const n = liveScripts(user.email);
    const csrf = tokenFor(sid);
    const hidden = html`<input type="hidden" name="csrf" value="${csrf}">`;
    const scripts = `${n} script${n === 1 ? '' : 's'}`;
    return page('Account settings', html`
<h1>Account settings</h1>
<p>Signed in as <b>${user.email}</b>.</p>
${ok ? html`<p class="note ok" role="status">${ok}</p>` : ''}${bad ? html`<p class="note bad" role="alert">${bad}</p>` : ''}
<form method="post" action="/account/password">${hidden}
<h2>Change password</h2>
<label>Current password<input type="password" name="current" autocomplete="current-password" required></label>
<label>New password (at least ${minPassword} characters)<input type="password" name="next" autocomplete="new-password" required></label>
<label>New password again<input type="password" name="again" autocomplete="new-password" required></label>
<p>Your other devices are signed out; this computer stays signed in.</p>
<button type="submit">Change password</button></form>
<form method="post" action="/account/sign-out-others">${hidden}
<h2>Sign out other devices</h2>
<p>Every other computer and browser signed in to this account is signed out.</p>
<button type="submit">Sign out other devices</button></form>
<form method="post" action="/account/delete">${hidden}
<h2>Delete account</h2>
<p>Deletes the account and its ${scripts} from this computer's account service. This cannot be undone.</p>
<label>Password<input type="password" name="password" autocomplete="current-password" required></label>
<label><input type="checkbox" name="confirm" value="yes" required> Delete my account and its ${scripts}</label>
<button type="submit" class="danger">Delete account</button></form>
<form method="post" action="/account/sign-out">${hidden}<button type="submit">Sign out of this browser</button></form>`, status);
  }

  const signedOutPage = (status = 200, note = FROM_PROGRAM) => page('Account settings', html`<h1>Account settings</h1><p>${note}</p>`, status);

  function who(ctx) {
    const sid = ctx.auth.session;
    const user = sid ? store.userForSession(sid) : null;
    return user ? { user, sid, session: store.sessionOf(sid) } : null;
  }

  // Null when `password` is the account's, else what the form answers.
  async function passwordProblem(me, password, wrong) {
    const held = throttle.begin(me.user.email);
    if (held) return { bad: held.message, status: 429 };
    const right = await checkPassword(password, me.user.passwordHash);
    throttle.end(me.user.email, right);
    return right ? null : { bad: wrong, status: 403 };
  }

  async function changePassword(me, form) {
    const { current = '', next = '', again = '' } = form;
    const problem = await passwordProblem(me, current, 'The current password is not right.');
    if (problem) return problem;
    if (next.length < minPassword) return { bad: `Choose a password of at least ${minPassword} characters.`, status: 400 };
    if (next.length > LIMITS.password) return { bad: `A password can be at most ${LIMITS.password} characters.`, status: 400 };
    if (next !== again) return { bad: 'The two new passwords differ.', status: 400 };
    store.setPasswordHash(me.user.email, await hashPassword(next, store.passwordCost));
    const ended = store.signOutOthers(me.user.email, { keepKeyDigest: me.session.key, keepSid: me.sid });
    return { ok: `Your password is changed. ${ended} other device${ended === 1 ? ' was' : 's were'} signed out.` };
  }

  const posts = {
    '/account/password': changePassword,
    '/account/sign-out-others': (me) => {
      const ended = store.signOutOthers(me.user.email, { keepKeyDigest: me.session.key, keepSid: me.sid });
      return { ok: `${ended} other device${ended === 1 ? ' was' : 's were'} signed out.` };
    },
    '/account/delete': async (me, form) => {
      if (form.confirm !== 'yes') return { bad: 'Tick the box to confirm that the account and its scripts go.', status: 400 };
      const problem = await passwordProblem(me, form.password || '', 'The password is not right.');
      if (problem) return problem;
      const email = me.user.email;
      const n = store.deleteUser(email);
      return { done: page('Account deleted', html`<h1>Account deleted</h1>
<p>The account ${email} and its ${n} script${n === 1 ? '' : 's'} were deleted from this computer's account service. Orlavoce signs this computer out the next time it checks.</p>`) };
    },
    '/account/sign-out': (me) => {
      store.closeSession(me.sid);
      const done = signedOutPage(200, 'This browser is signed out.');
      done.headers.push(['set-cookie', 'ov_session=; Path=/; Max-Age=0']);
      return { done };
    },
  };

  return {
    // GET pages by path, or null for a path that is not one of them.
    get(ctx) {
      const p = ctx.url.pathname;
      if (p === '/') {
        return page('Orlavoce', html`<h1>Orlavoce on this computer</h1>
<p>This is the account service Orlavoce started on this computer. It keeps your account and your scripts here.</p>
<ul><li><a href="/help">Help</a>: how Orlavoce works on this computer.</li>
<li><a href="/account/settings">Account settings</a>: change your password, sign out other devices, delete your account.</li></ul>`);
      }
      if (p === '/account' || p === '/account/settings') {
        const me = who(ctx);
        return me ? settingsPage(me.user, me.sid) : signedOutPage();
      }
      return null;
    },
    // A form post to one of FORM_PATHS with its fields.
    async post(ctx, form) {
      const me = who(ctx);
      if (!me) return signedOutPage(401);
      if (!tokenOk(me.sid, form.csrf)) return settingsPage(me.user, me.sid, { bad: 'This form has expired. Try again.', status: 403 });
      const out = await posts[ctx.url.pathname](me, form ?? {});
      if (out.done) return out.done;
      return settingsPage(store.findUser(me.user.email) ?? me.user, me.sid, out);
    },
  };
}
