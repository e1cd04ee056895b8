// Sign-in screen and gate of the desktop program. Covers the workspace until this machine holds
// a device key that the account service accepts; runs the sign-in, sign-up and e-mail
// confirmation forms, and the one ordered sign-out every sign-out control uses.
// Does nothing in an ordinary browser (no framework objects there).
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';
import { desktopHandle, invoke, whenParsed } from '../shell/desktop-host.js';
import { TEXT, carriedMessage, deadline, failureText, outcomeText, parse, textOf } from './auth-replies.js';

export function startSignInGate() {
  var D = desktopHandle();
  if (!D) return;

  // No account call may wait for ever: the native commands and the service can hang.
  var CHECK_MS = 15000; // auth_load and the user check at start
  var FORM_MS = 30000; // sign-up, device login, resend
  var SIGN_OUT_MS = 30000; // auth_sign_out
  var HOOK_MS = 10000; // one sign-out hook
  var TEARDOWN_MS = 30000;
  var FOCUS_DELAY_MS = 30;
  var CARRY_KEY = 'kv_signout_msg';

  // The terms notice of the app bar remembers the revision a user has read (its keys, in the
  // page's JSON store); an account made here has just agreed to the current one.
  var LEGAL_SEEN = 'ov_legal_notice';
  var LEGAL_SEEN_COPY = 'ov_legal_notice_copy';

  var screen = null;
  var mode = 'hidden';
  var agreedNow = false; // an account was made in this page, its terms agreed to
  var busy = false;
  var submitGen = 0;
  var signingOut = null;

  // ---- replies of the account service ----

  function api(path, body, method) {
    var ctl = typeof AbortController === 'function' ? new AbortController() : null;
    var init = { method: method || (body !== undefined ? 'POST' : 'GET') };
    if (ctl) init.signal = ctl.signal;
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { 'content-type': 'application/json' };
    }
    var req = Promise.resolve().then(function () { return window.fetch(path, init); })
      .then(function (res) {
        return res.text().then(function (t) { return parse(res.status, t); });
      });
    return deadline(req, path === '/api/auth/me' ? CHECK_MS : FORM_MS).catch(function (e) {
      if (e && e.timedOut && ctl) ctl.abort();
      throw e;
    });
  }

  function commandFailure(e) {
    var err = new Error(textOf(e));
    err.command = true;
    return err;
  }

  function deviceLogin(payload, onLate) {
    var req = {
      method: 'POST',
      path: '/api/auth/device-login',
      body: JSON.stringify(payload),
      headers: { 'content-type': 'application/json' },
    };
    var call = invoke('auth_sign_in', { req: req }).then(function (r) {
      return parse(r && r.status, r && r.body);
    }, function (e) { throw commandFailure(e); });
    return deadline(call, FORM_MS, onLate);
  }

  // ---- the screen ----

  function ensureScreen() {
    if (screen) return screen;
    screen = el('div', {
      id: 'kv-auth',
      style: 'position:fixed;inset:0;z-index:9000;display:flex;align-items:center;justify-content:center;' +
        'padding:24px;box-sizing:border-box;overflow:auto;background:' + PALETTE.bg + ';color:' + PALETTE.ink +
        ';font-family:' + PALETTE.font + ';font-size:14px;line-height:1.45;',
    });
    screen.hidden = true;
    (document.body || document.documentElement).appendChild(screen);
    return screen;
  }

  function setCard(name, kids) {
    ensureScreen();
    var card = el('div', {
      className: 'kv-auth-card',
      style: 'width:100%;max-width:380px;box-sizing:border-box;padding:28px;margin:auto;background:' + PALETTE.panel +
        ';border:1px solid ' + PALETTE.edge + ';border-radius:' + PALETTE.r2 + ';box-shadow:0 18px 50px rgba(0,0,0,.35);',
    }, kids);
    screen.replaceChildren(card);
    screen.style.display = 'flex';
    screen.hidden = false;
    mode = name;
    return card;
  }

  function hideScreen() {
    if (screen) {
      screen.hidden = true;
      screen.style.display = 'none';
      screen.replaceChildren();
    }
    mode = 'hidden';
  }

  function msg(text, good) {
    var line = screen && !screen.hidden ? screen.querySelector('#kv-a-msg') : null;
    if (!line) return;
    line.textContent = text || '';
    line.style.color = good ? PALETTE.ok : PALETTE.onair;
  }

  function notify(text) {
    if (typeof D.notice === 'function') D.notice(text);
    else window.alert(text);
  }

  function heading(text) {
    return el('h1', { text: text, style: 'margin:0 0 18px;font-size:20px;font-weight:600;color:' + PALETTE.ink + ';' });
  }

  function wordmark() {
    return el('div', {
      className: 'wm',
      style: 'font-size:22px;letter-spacing:.01em;margin:0 0 14px;color:' + PALETTE.ink + ';',
    }, ['Orla', el('b', { text: 'voce' })]);
  }

  function field(label, input) {
    input.style.cssText = 'display:block;width:100%;box-sizing:border-box;margin-top:6px;padding:10px 12px;' +
      'font:inherit;color:' + PALETTE.ink + ';background:' + PALETTE.panel3 + ';border:1px solid ' + PALETTE.edge +
      ';border-radius:' + PALETTE.r + ';outline-color:' + PALETTE.amber + ';';
    return el('label', { style: 'display:block;margin:0 0 14px;font-size:13px;color:' + PALETTE.hud + ';' }, [label, input]);
  }

  function messageLine() {
    return el('p', {
      id: 'kv-a-msg',
      role: 'status',
      'aria-live': 'polite',
      style: 'min-height:1.45em;margin:0 0 12px;font-size:13px;color:' + PALETTE.onair + ';',
    });
  }

  function primaryButton(id, text) {
    return el('button', {
      type: 'button',
      id: id,
      text: text,
      style: 'display:block;width:100%;min-height:44px;padding:11px 14px;font:inherit;font-weight:600;cursor:pointer;' +
        'color:' + PALETTE.onAmber + ';background:' + PALETTE.amber + ';border:0;border-radius:' + PALETTE.r + ';',
    });
  }

  function linkButton(id, text, colour) {
    return el('button', {
      type: 'button',
      id: id,
      text: text,
      style: 'display:inline;min-width:0;min-height:0;padding:0;font:inherit;line-height:inherit;vertical-align:baseline;' +
        'background:none;border:0;cursor:pointer;text-decoration:underline;' +
        'text-underline-offset:2px;color:' + (colour || PALETTE.hud) + ';',
    });
  }

  function setButtonEnabled(btn, on) {
    btn.disabled = !on;
    btn.style.opacity = on ? '1' : '.5';
    btn.style.cursor = on ? 'pointer' : 'default';
  }

  function showLoading() {
    setCard('loading', [el('p', { text: TEXT.loading, style: 'margin:0;text-align:center;color:' + PALETTE.hud + ';' })]);
  }

  function hostName() {
    try { return new URL(D.baseUrl).host || D.baseUrl; } catch (e) { return D.baseUrl || ''; }
  }

  function openDocument(path) {
    invoke('open_external', { path: path }).catch(function () {
      msg('Could not open the browser. The documents are at ' + hostName() + path + '.', false);
    });
  }

  function showForm(kind, email) {
    var signup = kind === 'signup';
    var emailIn = el('input', { type: 'email', id: 'kv-a-email', autocomplete: 'username' });
    emailIn.setAttribute('autocapitalize', 'off');
    emailIn.setAttribute('spellcheck', 'false');
    emailIn.value = email || '';
    var passIn = el('input', { type: 'password', id: 'kv-a-pass', autocomplete: signup ? 'new-password' : 'current-password' });
    var go = primaryButton('kv-a-go', signup ? 'Create account' : 'Sign in');
    var swap = linkButton('kv-a-swap', signup ? 'I already have an account' : 'Create an account');
    var kids = [wordmark(), heading(signup ? 'Create your account' : 'Sign in')];
    var nameIn = null;
    var consent = null;
    if (signup) {
      nameIn = el('input', { type: 'text', id: 'kv-a-name', autocomplete: 'name' });
      kids.push(field('Name (optional)', nameIn));
    }
    kids.push(field('Email', emailIn), field('Password', passIn));
    if (signup) {
      consent = el('input', { type: 'checkbox', id: 'kv-a-consent', style: 'margin:2px 0 0;flex:none;accent-color:' + PALETTE.amber + ';' });
      var terms = linkButton('kv-a-terms', 'Terms of Service', PALETTE.amber);
      var privacy = linkButton('kv-a-privacy', 'Privacy Policy', PALETTE.amber);
      terms.addEventListener('click', function () { openDocument('/terms'); });
      privacy.addEventListener('click', function () { openDocument('/privacy'); });
      kids.push(el('div', { style: 'display:flex;gap:8px;align-items:flex-start;margin:0 0 14px;font-size:13px;color:' + PALETTE.hud + ';' }, [
        consent,
        el('label', { htmlFor: 'kv-a-consent', style: 'display:block;margin:0;line-height:1.45;' }, ['I agree to the ', terms, ' and ', el('span', { style: 'white-space:nowrap;' }, [privacy, '.'])]),
      ]));
    }
    kids.push(messageLine(), go, el('p', { style: 'margin:16px 0 0;text-align:center;font-size:13px;' }, [swap]));
    setCard(kind, kids);

    if (consent) {
      setButtonEnabled(go, false);
      consent.addEventListener('change', function () { if (!busy) setButtonEnabled(go, consent.checked); });
    }
    var form = { kind: kind, email: emailIn, pass: passIn, name: nameIn, consent: consent, go: go };
    go.addEventListener('click', function () { submit(form); });
    [emailIn, passIn].forEach(function (input) {
      input.addEventListener('keydown', function (ev) {
        if (ev.key !== 'Enter') return;
        ev.preventDefault();
        if (consent && !consent.checked) msg(TEXT.agree, false);
        else submit(form);
      });
    });
    swap.addEventListener('click', function () { showForm(signup ? 'signin' : 'signup', emailIn.value); });
    setTimeout(function () {
      if (!emailIn.isConnected) return;
      (email ? passIn : emailIn).focus();
    }, FOCUS_DELAY_MS);
  }

  // A service that cannot send mail says so (`mail` false) and confirms the address on request.
  function showUnverified(email, noMail) {
    var address = email == null ? '' : String(email);
    var bold = function () { return el('b', { text: address, style: 'color:' + PALETTE.ink + ';' }); };
    var cont = primaryButton('kv-a-continue', 'I\'ve confirmed — continue');
    var resendLabel = noMail ? TEXT.confirmHere : 'Resend email';
    var resend = linkButton('kv-a-resend', resendLabel);
    var out = linkButton('kv-a-out', 'Sign out');
    var explain = noMail
      ? ['This computer’s account service cannot send email, so no link was sent to ', bold(),
        '. Choose “' + TEXT.confirmHere + '” below, then continue.']
      : ['We sent a link to ', bold(), '. Open it, then continue.'];
    setCard('unverified', [
      heading('Confirm your email'),
      el('p', { style: 'margin:0 0 14px;color:' + PALETTE.hud + ';' }, explain),
      messageLine(),
      cont,
      el('p', { style: 'display:flex;justify-content:space-between;margin:16px 0 0;font-size:13px;' }, [resend, out]),
    ]);
    cont.addEventListener('click', function () {
      boot(true).then(function () {
        // still unconfirmed: the check drew this screen again; say why it stays
        if (mode !== 'unverified') return;
        msg(noMail || unverifiedNoMail
          ? address + ' is not confirmed yet. Choose “' + TEXT.confirmHere + '” first.'
          : 'Your address is not confirmed yet. Open the link we sent to ' + address + ', then continue.', false);
      });
    });
    resend.addEventListener('click', function () {
      setButtonEnabled(resend, false);
      resend.textContent = 'Sending…';
      var confirmed = function (r) {
        if (r && typeof r.message === 'string' && r.message) msg(r.message.replace(/^Error:\s*/, ''), true);
        else msg(TEXT.confirmedHere, true);
      };
      api('/api/auth/resend-verification', {}).then(function (r) {
        if (r && r.confirmed === true) confirmed(r);
        else if (r && r.sent === false) msg(TEXT.mailOff, false);
        else msg(TEXT.mailSent, true);
      }, function (e) {
        // an older local service answered its confirmation with a status of 501
        if (e && e.body && e.body.confirmed === true) confirmed(e.body);
        else msg(textOf(e), false);
      }).then(function () {
        setButtonEnabled(resend, true);
        resend.textContent = resendLabel;
      });
    });
    out.addEventListener('click', function () { signOut().catch(function () {}); });
  }

  var unverifiedNoMail = false;

  function rememberAgreedTerms(revision) {
    if (!agreedNow || typeof revision !== 'string' || !revision) return;
    try {
      var notice = document.getElementById('legalNotice');
      window.localStorage.setItem(LEGAL_SEEN, JSON.stringify(revision));
      window.localStorage.setItem(LEGAL_SEEN_COPY, JSON.stringify(notice ? notice.getAttribute('data-notice-copy') || '' : ''));
    } catch (e) { /* storage refused: the notice shows once, which is harmless */ }
  }

  // ---- signing in ----

  function signIn(user) {
    hideScreen();
    D.user = user || null;
    window.dispatchEvent(new CustomEvent('kv-desktop-signin', { detail: D.user }));
    window.dispatchEvent(new Event('focus'));
  }

  function acceptLogin(reply) {
    D.signedIn = true;
    if (reply && reply.mail === false) unverifiedNoMail = true;
    if (!reply || reply.emailVerified !== true) showUnverified(reply && reply.email, unverifiedNoMail);
    else signIn(reply);
  }

  function submit(form) {
    if (busy) return;
    var signup = form.kind === 'signup';
    var email = form.email.value.trim();
    var password = form.pass.value;
    if (!email || !password) { msg(TEXT.enterBoth, false); return; }
    if (signup && !form.consent.checked) { msg(TEXT.agree, false); return; }
    busy = true;
    setButtonEnabled(form.go, false);
    form.go.textContent = signup ? 'Creating…' : 'Signing in…';
    msg('');
    var gen = ++submitGen;
    var kind = form.kind;
    // A device login that answers after its deadline still completes, as long as nothing
    // else has started since and the same form is showing.
    var lateLogin = function (reply) {
      if (gen === submitGen && !busy && mode === kind) acceptLogin(reply);
    };
    var first = signup
      ? api('/api/auth/signup', {
        email: email,
        password: password,
        name: form.name ? form.name.value.trim() : '',
        consent: form.consent.checked,
      })
      : Promise.resolve();
    first.then(function (made) {
      if (signup) {
        agreedNow = true;
        if (made && made.mail === false) unverifiedNoMail = true;
        rememberAgreedTerms(made && made.legal && made.legal.revision);
      }
      return deviceLogin({ email: email, password: password, label: 'Desktop' }, lateLogin);
    }).then(function (reply) {
      busy = false;
      acceptLogin(reply);
    }, function (e) {
      busy = false;
      if (gen === submitGen) msg(failureText(e), false);
    }).then(function () {
      if (!form.go.isConnected) return;
      form.go.textContent = signup ? 'Create account' : 'Sign in';
      setButtonEnabled(form.go, !signup || form.consent.checked);
    });
  }

  // ---- the check ----

  function forgetKey() {
    return deadline(invoke('auth_sign_out', { revoke: false }), SIGN_OUT_MS).catch(function () {});
  }

  function boot(force) {
    showLoading();
    var keyHeld = false;
    var load = deadline(invoke('auth_load'), CHECK_MS).catch(function (e) {
      if (e && e.timedOut) e.keychain = true;
      throw e;
    });
    return load.then(function (r) {
      if (!r || !r.signedIn) {
        D.signedIn = false;
        showForm('signin', '');
        if (r && r.keychainError && !r.removalPending) msg(TEXT.keychain, false);
        return;
      }
      D.signedIn = true;
      keyHeld = true;
      return api('/api/auth/me').then(function (me) {
        // A 2xx answer that is not an object (a captive portal's page) tells nothing.
        if (!me || typeof me !== 'object') throw new Error(TEXT.unreachable);
        var user = me.user;
        if (!user || typeof user !== 'object') {
          return forgetKey().then(function () {
            D.signedIn = false;
            D.user = null;
            showForm('signin', '');
          });
        }
        if (me.mail === false) unverifiedNoMail = true;
        rememberAgreedTerms(me.legal && me.legal.revision);
        if (user.emailVerified === false) showUnverified(user.email, unverifiedNoMail);
        else signIn(user);
      });
    }).catch(function (e) {
      var status = e && e.status;
      if (keyHeld && (status === 401 || status === 403)) {
        return forgetKey().then(function () {
          D.signedIn = false;
          D.user = null;
          showForm('signin', '');
          msg(TEXT.refused, false);
        });
      }
      if (keyHeld && !force) {
        signIn(null);
        return;
      }
      showForm('signin', '');
      msg(e && e.keychain ? TEXT.keychain : TEXT.unreachable, false);
    });
  }

  function showCarried() {
    var raw = null;
    try {
      raw = window.sessionStorage.getItem(CARRY_KEY);
      window.sessionStorage.removeItem(CARRY_KEY);
    } catch (e) {
      return;
    }
    var rec = carriedMessage(raw);
    if (!rec) return;
    var line = rec.kind === 'msg' && screen && !screen.hidden ? screen.querySelector('#kv-a-msg') : null;
    if (line) msg(rec.text, false);
    else notify(rec.text);
  }

  function carry(kind, text) {
    try { window.sessionStorage.setItem(CARRY_KEY, JSON.stringify({ kind: kind, text: text })); } catch (e) { /* lost with the storage */ }
  }

  // ---- the ordered sign-out ----

  function stillSaving() {
    notify(TEXT.stillSaving);
    return { signedOut: false, reason: 'recording-saving' };
  }

  function reload() {
    window.location.reload();
  }

  function runSignOut() {
    var teardown = typeof window.OV_TEARDOWN === 'function'
      ? Promise.resolve().then(function () { return window.OV_TEARDOWN(TEARDOWN_MS); }).catch(function (e) {
        if (typeof D.log === 'function') D.log('teardown failed:', textOf(e));
        return null;
      })
      : Promise.resolve(null);
    return teardown.then(function (r) {
      if (r && r.recordingSaved === false) return stillSaving();
      var hooks = Array.isArray(window.OV_SIGNOUT_HOOKS) ? window.OV_SIGNOUT_HOOKS.slice() : [];
      var i = 0;
      function next() {
        if (i >= hooks.length) return finish();
        var hook = hooks[i++];
        var run = Promise.resolve().then(function () { return typeof hook === 'function' ? hook() : null; });
        return deadline(run, HOOK_MS).catch(function () { return null; }).then(function (ans) {
          if (ans && ans.recordingSaved === false) return stillSaving();
          return next();
        });
      }
      return next();
    });
  }

  function finish() {
    return deadline(invoke('auth_sign_out', { revoke: true }), SIGN_OUT_MS).then(function (r) {
      D.signedIn = false;
      D.user = null;
      var text = outcomeText(r);
      if (text) carry('msg', text);
      reload();
      return { signedOut: true };
    }, function (e) {
      var t = textOf(e);
      carry('notice', 'Could not complete sign out (' + t + '). You are still signed in on this machine; try again.');
      reload();
      throw new Error(t);
    });
  }

  function signOut() {
    if (signingOut) return signingOut;
    signingOut = runSignOut().then(function (r) {
      if (!r || !r.signedOut) signingOut = null;
      return r;
    }, function (e) {
      signingOut = null;
      throw e;
    });
    return signingOut;
  }

  D.signOut = signOut;
  D.reloadAccount = function () { return boot(true); };

  // ---- start ----

  function start() {
    whenParsed(function () {
      boot(false).catch(function () {}).then(showCarried);
    });
  }

  var decided = false;
  // The workspace stays covered while the launch arguments are still being asked for.
  whenParsed(function () { if (!decided && mode === 'hidden') showLoading(); });
  deadline(invoke('launch_args'), CHECK_MS).then(function (args) {
    decided = true;
    if (Array.isArray(args) && args.indexOf('--no-auth') >= 0) {
      whenParsed(function () { showForm('signin', ''); });
      return;
    }
    start();
  }, function () {
    decided = true;
    start();
  });
}
