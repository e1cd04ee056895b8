// First-run setup of the desktop program: a welcome, then seven steps that walk through the
// workspace's real controls by pressing its own buttons, the way a user would. The welcome
// may sit over the sign-in screen (it only asks the user to sign in); the steps run only over
// a signed-in workspace: while the sign-in screen shows, none of them is on screen and
// nothing of the setup opens the microphone, the camera or writes a script.
// Does nothing in an ordinary browser (no framework objects there).
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';
import { desktopHandle, invoke as hostInvoke, whenParsed } from '../shell/desktop-host.js';
import { cameraTrouble } from '../recording/camera-trouble.js';
import { micTrouble } from '../voice/mic-trouble.js';
import { boldParts, clock, launchEmail, readRecord, resumeStep, writeRecord } from './onboarding-record.js';

export function startOnboardingTour() {
  var D = desktopHandle();
  if (!D) return;

  var NAMES = ['Account', 'Microphone', 'Camera', 'Library', 'Settings', 'Prompter window', 'Practice'];
  var TOTAL = NAMES.length;
  var ARGS_MS = 15000;
  var LIST_WAIT_MS = 100;
  var LIST_WAITS = 61;
  var PAD = 16;
  var PRACTICE_NAME = 'Practice: your first read';
  var PRACTICE_TEXT = 'Welcome to Orlavoce. Read this out loud at your normal pace, and watch the highlight ' +
    'keep up with you. If you stop, it stops. If you skip a line, it finds you again. Names and ' +
    'technical terms stay on track because the prompter reads your script before you do. ' +
    'When you are ready to record, your camera feed sits behind the words so you look at the ' +
    'lens, not the screen. That is the whole idea. Nice work.';
  var PRACTICE_SECONDS = 30;

  var TEXT = {
    welcomeTitle: 'A teleprompter that follows your voice.',
    welcomeBody: 'Load a script and start reading. The text scrolls at your pace, pauses when you pause, ' +
      'and stays on track through names and technical terms because it reads your script before you do. ' +
      'Record to camera with the words over the lens, and keep the prompter above your slides or your call.',
    welcomeSignIn: 'Sign in or create an account to continue. Setup then shows you around the workspace, one step at a time.',
    draftTitle: 'Your open script stays as it is.',
    draftBody: 'Setup adds a short practice script, but the editor is open with your script. ' +
      'Save or close it first, then press <b>Next</b>.',
    // Access is Orlavoce's own setting here, not the desktop's: this is where it is changed.
    help: function (what) {
      return 'Press <b>Try again</b> to be asked again, or turn it on later with <b>' +
        (what === 'Camera' ? 'Allow camera access' : 'Allow microphone') + '</b> in <b>Customize › Microphone &amp; camera</b>.';
    },
  };

  var idx = null; // null: not running; -1: the welcome; 0..6: a step
  var cleanups = [];
  var modal = null;
  var dim = null;
  var spot = null;
  var onResize = null;
  var workspaceOpen = false; // the sign-in screen has let the workspace through on this page
  var pending = null; // what to show once the workspace is signed in

  // ---- small helpers ----

  // Setup goes on without what a command could not tell it.
  function invoke(cmd, args) {
    return hostInvoke(cmd, args).catch(function () { return null; });
  }

  // A fixed text with its <b> parts bold, as nodes.
  function rich(tag, markup, props) {
    var node = el(tag, props);
    boldParts(markup).forEach(function (p) {
      node.appendChild(p.bold ? el('b', { text: p.text }) : document.createTextNode(p.text));
    });
    return node;
  }

  function $(id) { return document.getElementById(id); }
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function press(id) { var b = $(id); if (b && !b.disabled) b.click(); return Boolean(b); }
  function sessionOpen() { var cv = $('controlView'); return Boolean(cv && cv.classList.contains('active')); }

  function diag(action, extra) {
    var fields = { action: action };
    if (idx !== null && idx >= 0) { fields.step = idx + 1; fields.of = TOTAL; }
    Object.keys(extra || {}).forEach(function (k) { fields[k] = extra[k]; });
    invoke('diag_event', { event: 'onboarding', fields: fields });
  }

  function say(line, markup, good) {
    if (!line) return;
    line.replaceChildren(rich('span', markup));
    line.className = 'kv-ob-msg ' + (good ? 'kv-ob-good' : 'kv-ob-bad');
  }

  function addStyles() {
    if ($('kv-ob-style')) return;
    var css =
      '#kv-onboarding{position:fixed;inset:0;z-index:9500;display:flex;align-items:center;justify-content:center;padding:24px;box-sizing:border-box;' +
      'background:rgba(14,24,48,.78);font-family:' + PALETTE.font + ';color:' + PALETTE.ink + ';font-size:14px;line-height:1.5;overflow:auto;}' +
      '#kv-onboarding.kv-ob-quiet{background:none;pointer-events:none;align-items:flex-end;}' +
      '#kv-onboarding.kv-ob-quiet .kv-ob-card{pointer-events:auto;}' +
      '.kv-ob-card{width:100%;max-width:520px;box-sizing:border-box;padding:28px;background:' + PALETTE.panel + ';border:1px solid ' + PALETTE.edge + ';border-radius:12px;box-shadow:0 18px 50px rgba(0,0,0,.4);}' +
      '#kv-ob-dim{position:fixed;inset:0;z-index:9505;background:rgba(14,24,48,.55);pointer-events:none;}' +
      '.kv-ob-spot{z-index:9510 !important;outline:3px solid ' + PALETTE.amber + ' !important;outline-offset:3px;border-radius:8px;}' +
      '.kv-ob-spot.kv-ob-lift{position:relative;}' +
      '#kv-ob-callout{position:fixed;z-index:9520;width:min(360px,calc(100vw - 32px));box-sizing:border-box;padding:18px;background:' + PALETTE.panel + ';' +
      'border:2px solid ' + PALETTE.amber + ';border-radius:12px;color:' + PALETTE.ink + ';font-family:' + PALETTE.font + ';font-size:14px;line-height:1.5;box-shadow:0 12px 40px rgba(0,0,0,.45);}' +
      '.kv-ob-card *,#kv-ob-callout *{overflow-wrap:anywhere;word-break:break-word;}' +
      '.kv-ob-count{font-size:12px;letter-spacing:.04em;color:' + PALETTE.hud + ';margin:0 0 6px;}' +
      '.kv-ob-title{font-size:20px;font-weight:600;margin:0 0 12px;line-height:1.3;}' +
      '#kv-ob-callout .kv-ob-title{font-size:16px;margin:0 0 8px;}' +
      '.kv-ob-card p,#kv-ob-callout p{margin:0 0 12px;color:' + PALETTE.hud + ';}' +
      '.kv-ob-who{margin:0 0 12px;padding:10px 12px;background:' + PALETTE.panel3 + ';border-radius:' + PALETTE.r + ';}' +
      '.kv-ob-who span{display:block;font-size:12px;color:' + PALETTE.hud + ';}.kv-ob-who b{display:block;}' +
      '.kv-ob-row{display:flex;flex-wrap:wrap;align-items:center;gap:10px;margin-top:16px;}' +
      '.kv-ob-row button{min-height:40px;padding:9px 16px;font:inherit;font-weight:600;cursor:pointer;border-radius:' + PALETTE.r + ';color:' + PALETTE.ink + ';background:transparent;border:1px solid ' + PALETTE.edge + ';}' +
      '.kv-ob-row button.kv-ob-primary{color:' + PALETTE.onAmber + ';background:' + PALETTE.amber + ';border:0;}' +
      '.kv-ob-row button:disabled{opacity:.55;cursor:default;}' +
      '.kv-ob-row .kv-ob-later{margin-left:auto;background:none;border:0;padding:0;min-height:0;font-weight:400;text-decoration:underline;color:' + PALETTE.hud + ';}' +
      '.kv-ob-msg{min-height:1.5em;margin:8px 0 0;}.kv-ob-good{color:' + PALETTE.ok + ';}.kv-ob-bad{color:' + PALETTE.onair + ';}' +
      '.kv-ob-meter{height:14px;background:' + PALETTE.panel3 + ';border-radius:7px;overflow:hidden;}' +
      '#kv-ob-level{height:14px;width:0;background:' + PALETTE.ok + ';transition:width 60ms ease-out;}' +
      '#kv-ob-cam{display:block;width:100%;aspect-ratio:16/9;object-fit:cover;transform:scaleX(-1);background:#000;border-radius:' + PALETTE.r + ';}' +
      '#kv-ob-time{font-size:44px;font-weight:600;font-variant-numeric:tabular-nums;margin:4px 0;}';
    (document.head || document.documentElement).appendChild(el('style', { id: 'kv-ob-style', text: css }));
  }

  // ---- signed in or not ----

  function authScreenShown() {
    var s = $('kv-auth');
    return Boolean(s && !s.hidden && s.style.display !== 'none');
  }

  function signedInWorkspace() {
    return workspaceOpen && D.signedIn === true && !authScreenShown();
  }

  // Shows fn's screen now when the workspace is signed in, otherwise once it is.
  function whenSignedIn(fn) {
    if (signedInWorkspace()) { pending = null; fn(); }
    else pending = fn;
  }

  // The sign-in screen came back over the workspace: everything of the setup goes, and the run
  // continues where it was once someone is signed in again.
  function suspend() {
    if (idx === null) return;
    var at = idx;
    endStep();
    hideModal();
    idx = null;
    pending = function () { enter(at); };
  }

  window.addEventListener('kv-desktop-signin', function () {
    workspaceOpen = true;
    setTimeout(function () {
      if (pending && signedInWorkspace()) {
        var fn = pending;
        pending = null;
        fn();
      }
    }, 0);
  });

  // Watches only the sign-in screen (and the body until the screen exists), never the whole
  // document: the prompter changes styles on every frame.
  function watchAuthScreen() {
    if (typeof MutationObserver !== 'function' || !document.body) return;
    var watched = null;
    var check = function () {
      var s = $('kv-auth');
      if (s && s !== watched) {
        watched = s;
        screenObserver.observe(s, { attributes: true, attributeFilter: ['hidden', 'style'] });
      }
      if (idx !== null && idx >= 0 && !signedInWorkspace()) suspend();
    };
    var screenObserver = new MutationObserver(check);
    new MutationObserver(check).observe(document.body, { childList: true });
    check();
  }

  // ---- layers ----

  function ensureModal() {
    addStyles();
    if (!modal) {
      modal = el('div', { id: 'kv-onboarding', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Setup' });
      (document.body || document.documentElement).appendChild(modal);
    }
    return modal;
  }

  function hideModal() {
    if (!modal) return;
    modal.hidden = true;
    modal.style.display = 'none';
    modal.replaceChildren();
  }

  function quiet(on) {
    if (modal) modal.classList.toggle('kv-ob-quiet', Boolean(on));
  }

  function counterLine() {
    return 'Setup · step ' + (idx + 1) + ' of ' + TOTAL + ' · ' + NAMES[idx];
  }

  function buttonRow(opts, nextAction) {
    var row = el('div', { className: 'kv-ob-row' });
    var primary = null;
    if (!opts.noNext) {
      primary = el('button', { type: 'button', id: 'kv-ob-next', className: 'kv-ob-primary', text: opts.next || 'Next' });
      primary.addEventListener('click', function () { (opts.onNext || nextAction)(); });
      row.appendChild(primary);
    }
    if (!opts.noSkip) {
      var skipBtn = el('button', { type: 'button', id: 'kv-ob-skip', text: opts.skip || 'Skip' });
      skipBtn.addEventListener('click', skip);
      row.appendChild(skipBtn);
    }
    var later = el('button', { type: 'button', id: 'kv-ob-later', className: 'kv-ob-later', text: 'Finish later' });
    later.addEventListener('click', opts.onLater || pause);
    row.appendChild(later);
    return { row: row, primary: primary };
  }

  // The modal card: counter line, title, body nodes, buttons.
  function frame(count, title, body, opts) {
    opts = opts || {};
    ensureModal();
    removeCallout();
    var kids = [];
    if (count) kids.push(el('div', { className: 'kv-ob-count', text: count }));
    kids.push(el('div', { className: 'kv-ob-title', role: 'heading', 'aria-level': '1', text: title }));
    (body || []).forEach(function (n) { kids.push(n); });
    var buttons = buttonRow(opts, next);
    kids.push(buttons.row);
    modal.replaceChildren(el('div', { className: 'kv-ob-card' }, kids));
    modal.classList.remove('kv-ob-quiet');
    modal.hidden = false;
    modal.style.display = '';
    return buttons.primary;
  }

  function removeCallout() {
    var c = $('kv-ob-callout');
    if (c) c.remove();
  }

  // The library redraws its rows (a save, a sync): a spotlit row is then a new element, and the
  // spotlight follows it.
  var respot = null;

  function lightUp(target) {
    spot = target;
    // z-index needs a positioned box; one that is fixed or sticky keeps its own position.
    if (getComputedStyle(target).position === 'static') spot.classList.add('kv-ob-lift');
    spot.classList.add('kv-ob-spot');
  }

  function followRedraws(resolve, box) {
    if (respot) respot.disconnect();
    respot = null;
    if (!resolve || typeof MutationObserver !== 'function') return;
    respot = new MutationObserver(function () {
      if (spot && spot.isConnected) return;
      var again = resolve();
      if (!visible(again)) return;
      clearSpot();
      lightUp(again);
      placeCallout(box, again);
    });
    // A target that was hidden when the callout came (the library still loading) is lit once shown.
    respot.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
  }

  function clearSpot() {
    if (spot) spot.classList.remove('kv-ob-spot', 'kv-ob-lift');
    spot = null;
  }

  function clearPointing() {
    if (respot) { respot.disconnect(); respot = null; }
    removeCallout();
    if (dim) { dim.remove(); dim = null; }
    clearSpot();
    if (onResize) { window.removeEventListener('resize', onResize); onResize = null; }
  }

  function visible(node) {
    return Boolean(node && node.isConnected && !node.hidden && node.getClientRects().length);
  }

  function placeCallout(box, target) {
    var vw = window.innerWidth;
    var vh = window.innerHeight;
    var w = box.offsetWidth;
    var h = box.offsetHeight;
    var r = target && target.isConnected ? target.getBoundingClientRect() : null;
    var x;
    var y;
    if (r && r.width > 0) {
      x = r.left;
      y = r.bottom + 12;
      if (y + h > vh - PAD) {
        y = r.top - h - 12;
        if (y < PAD) y = Math.min(vh - h - PAD, r.bottom + 12);
      }
    } else {
      x = vw - w - PAD;
      y = vh - h - PAD;
    }
    x = Math.max(PAD, Math.min(x, vw - w - PAD));
    y = Math.max(PAD, Math.min(y, vh - h - PAD));
    box.style.left = Math.round(x) + 'px';
    box.style.top = Math.round(y) + 'px';
  }

  // A callout on a control (or on none): the modal gives way to the dim layer and a spotlight.
  function point(target, o) {
    removeCallout();
    hideModal();
    addStyles();
    if (!dim) {
      dim = el('div', { id: 'kv-ob-dim' });
      (document.body || document.documentElement).appendChild(dim);
    }
    clearSpot();
    if (visible(target)) {
      lightUp(target);
      try { target.scrollIntoView({ block: 'nearest', inline: 'nearest' }); } catch (e) { /* ignored */ }
    } else {
      target = null;
    }
    var body = [rich('p', o.body)];
    var msgLine = el('div', { id: 'kv-ob-msg', className: 'kv-ob-msg' });
    body.push(msgLine);
    var buttons = buttonRow({ next: o.next, skip: o.skip || 'Skip step', onNext: o.onNext }, next);
    var box = el('div', { id: 'kv-ob-callout', role: 'dialog', 'aria-label': o.title }, [
      el('div', { className: 'kv-ob-count', text: counterLine() + (o.sub ? ' · ' + o.sub : '') }),
      el('div', { className: 'kv-ob-title', role: 'heading', 'aria-level': '1', text: o.title }),
    ].concat(body, [buttons.row]));
    document.body.appendChild(box);
    followRedraws(o.resolve, box);
    var place = function () { placeCallout(box, spot || target); };
    place();
    if (onResize) window.removeEventListener('resize', onResize);
    onResize = place;
    window.addEventListener('resize', onResize);
    return { box: box, msg: msgLine, primary: buttons.primary };
  }

  // A tour: callouts one after another within a step; an after-action that answers false keeps
  // its callout up.
  function tour(items, stepNow) {
    var i = 0;
    function show() {
      if (stepNow !== idx) return;
      var it = items[i];
      var last = i === items.length - 1;
      var target = typeof it.target === 'function' ? it.target() : it.target;
      var c = point(target, {
        resolve: typeof it.target === 'function' ? it.target : null,
        title: it.title,
        body: it.body,
        sub: (i + 1) + '/' + items.length,
        next: last ? (it.next || 'Next step') : 'Next',
        onNext: function () {
          Promise.resolve().then(function () { return it.after ? it.after(c) : true; }).catch(function () { return true; }).then(function (go) {
            if (stepNow !== idx || go === false) return;
            i += 1;
            if (i < items.length) show();
            else { clearPointing(); next(); }
          });
        },
      });
    }
    show();
  }

  // ---- moving between steps ----

  function endStep() {
    clearPointing();
    var list = cleanups;
    cleanups = [];
    list.forEach(function (fn) { try { fn(); } catch (e) { /* ignored */ } });
  }

  function enter(i) {
    endStep();
    if (i < 0) {
      pending = null;
      idx = -1;
      showWelcome();
      return;
    }
    if (!signedInWorkspace()) {
      idx = null;
      hideModal();
      pending = function () { enter(i); };
      return;
    }
    idx = i;
    diag('step-shown');
    STEPS[i](i);
  }

  function next() {
    if (idx === null) return;
    endStep();
    var to = idx + 1;
    if (to >= TOTAL) { finish(); return; }
    writeRecord({ step: to, done: false, signedIn: true });
    enter(to);
  }

  function skip() {
    diag('skipped');
    next();
  }

  function pause() {
    endStep();
    writeRecord({ step: Math.max(0, idx), done: false, signedIn: true });
    hideModal();
    diag('paused');
    idx = null;
  }

  function finish() {
    endStep();
    idx = TOTAL;
    writeRecord({ step: TOTAL, done: true, version: typeof window.KV_VERSION === 'string' ? window.KV_VERSION : '' });
    hideModal();
    diag('finished');
    idx = null;
  }

  // ---- the practice script ----

  function editorOpen() {
    var m = $('editorModal');
    return Boolean(m && !m.hidden);
  }

  function practiceRow() {
    var rows = document.querySelectorAll('#scriptList .script-row');
    for (var i = 0; i < rows.length; i++) {
      var name = rows[i].querySelector('.row-name');
      if ((name ? name.textContent : rows[i].textContent).indexOf(PRACTICE_NAME) >= 0) return rows[i];
    }
    return null;
  }

  // Selects the practice script, writing it first when the library has none. An open editor is
  // never taken over: its draft is the user's. Answers the row, or null; `draft` when the
  // editor was open.
  function ensurePracticeScript() {
    if (!signedInWorkspace()) return Promise.resolve(null);
    var row = practiceRow();
    if (row) { row.click(); return Promise.resolve(row); }
    if (editorOpen()) return Promise.resolve('draft');
    if (!press('newBtn')) return Promise.resolve(null);
    return wait(250).then(function () {
      var name = $('edName');
      var area = $('edArea');
      if (!name || !area) return null;
      name.value = PRACTICE_NAME;
      name.dispatchEvent(new Event('input', { bubbles: true }));
      area.replaceChildren(el('p', { text: PRACTICE_TEXT }));
      area.dispatchEvent(new Event('input', { bubbles: true }));
      press('edSave');
      return wait(400).then(function () {
        var found = practiceRow();
        if (found) found.click();
        return found;
      });
    });
  }

  function draftCard(i) {
    frame(counterLine(), TEXT.draftTitle, [rich('p', TEXT.draftBody)], { onNext: function () { enter(i); } });
  }

  // ---- the welcome and the steps ----

  // The welcome hands over to the sign-in screen under it: the keyboard goes there too.
  function leaveWelcome() {
    endStep();
    writeRecord({ step: 0, done: false, signedIn: false });
    hideModal();
    idx = null;
    var field = $('kv-a-email');
    if (field && authScreenShown()) field.focus();
  }

  function showWelcome() {
    var primary = frame('Welcome', TEXT.welcomeTitle, [el('p', { text: TEXT.welcomeBody }), el('p', { text: TEXT.welcomeSignIn })], {
      next: 'Sign in',
      noSkip: true,
      onNext: function () {
        leaveWelcome();
        diag('welcome-done');
        // Step 1 once someone is signed in: at once when they are, else when the sign-in
        // screen lets the workspace through.
        whenSignedIn(function () { enter(0); });
      },
      onLater: leaveWelcome,
    });
    // The sign-in form under the card focuses its own field as it shows: the card is what
    // the keyboard works while it is up.
    var keep = function (e) {
      if (modal && !modal.hidden && !modal.contains(e.target)) primary.focus();
    };
    document.addEventListener('focusin', keep);
    cleanups.push(function () { document.removeEventListener('focusin', keep); });
    primary.focus();
  }

  function stepAccount() {
    var who = D.user && D.user.email ? D.user.email : D.testUser && D.testUser.email ? D.testUser.email : '';
    var body = [];
    if (who) body.push(el('div', { className: 'kv-ob-who' }, [el('span', { text: 'Signed in as' }), el('b', { text: String(who) })]));
    body.push(rich('p', 'Your account and <b>Sign out</b> live under <b>Account</b> in the top bar and in the application menu.'));
    frame(counterLine(), 'You’re signed in.', body, { noSkip: true });
  }

  // Steps 2 and 3: one media request per attempt; an answer for an old attempt stops its tracks.
  function mediaCheck(o) {
    var attempt = 0;
    var stream = null;
    var stopExtra = null;
    function stopAll() {
      attempt += 1;
      if (stopExtra) { try { stopExtra(); } catch (e) { /* ignored */ } stopExtra = null; }
      if (stream) { stream.getTracks().forEach(function (t) { t.stop(); }); stream = null; }
    }
    cleanups.push(stopAll);
    // Try again after a refusal asks anew: the refusal is Orlavoce's own setting, and the
    // program would otherwise keep answering no without asking.
    function ask(again) {
      stopAll();
      var mine = attempt;
      o.retry.hidden = true;
      say(o.msg, o.asking, true);
      o.msg.className = 'kv-ob-msg';
      if (!signedInWorkspace()) return;
      var md = navigator.mediaDevices;
      var asked = again === true ? invoke('request_media_permission', { kind: o.kind, again: true }) : Promise.resolve();
      var req = md && typeof md.getUserMedia === 'function'
        ? asked.then(function () { return md.getUserMedia(o.constraints); })
        : Promise.reject(Object.assign(new Error('no media devices'), { name: 'NotSupportedError' }));
      req.then(function (s) {
        if (mine !== attempt) {
          s.getTracks().forEach(function (t) { t.stop(); });
          diag('late-stream-stopped', { kind: o.kind });
          return;
        }
        stream = s;
        stopExtra = o.started(s, o.msg) || null;
      }, function (e) {
        if (mine !== attempt) return;
        diag(o.diagName, { ok: false, errorName: (e && e.name) || 'Error' });
        say(o.msg, o.explain ? o.explain(e) : o.denied + TEXT.help(o.settingsName), false);
        o.retry.hidden = false;
      });
    }
    o.retry.addEventListener('click', function () { ask(true); });
    ask(false);
  }

  function stepMicrophone() {
    var level = el('div', { id: 'kv-ob-level' });
    var msgLine = el('div', { id: 'kv-ob-msg', className: 'kv-ob-msg' });
    var retry = el('button', { type: 'button', id: 'kv-ob-retry', text: 'Try again' });
    retry.hidden = true;
    frame(counterLine(), 'Can we hear you?', [
      el('p', { text: 'Voice tracking listens through your microphone. Say something and watch the meter move.' }),
      el('div', { className: 'kv-ob-meter' }, [level]),
      msgLine,
      el('div', { className: 'kv-ob-row' }, [retry]),
    ]);
    mediaCheck({
      kind: 'audio', diagName: 'mic', constraints: { audio: true }, msg: msgLine, retry: retry,
      asking: 'Asking for the microphone…', settingsName: 'Microphone',
      denied: '<b>Microphone access is off.</b> Voice tracking cannot work without it; everything else does. ',
      // No microphone at all reads as refused access unless told apart; only a refusal is the setting's.
      explain: function (e) {
        var t = micTrouble(e);
        return '<b>' + t.title + '</b> ' + t.detail + (t.kind === 'refused' ? ' ' + TEXT.help('Microphone') : '');
      },
      started: function (stream, line) {
        var AC = window.AudioContext || window.webkitAudioContext;
        var ctx = new AC();
        var analyser = ctx.createAnalyser();
        analyser.fftSize = 512;
        ctx.createMediaStreamSource(stream).connect(analyser);
        var buf = new Uint8Array(512);
        var best = 0;
        var frameId = 0;
        say(line, 'Microphone on — say something.', true);
        line.className = 'kv-ob-msg';
        diag('mic', { ok: true });
        (function tick() {
          analyser.getByteTimeDomainData(buf);
          var sum = 0;
          for (var i = 0; i < buf.length; i++) { var v = (buf[i] - 128) / 128; sum += v * v; }
          var pct = Math.min(100, Math.round(Math.sqrt(sum / buf.length) * 400));
          level.style.width = pct + '%';
          if (pct > best) {
            best = pct;
            if (best > 8) say(line, 'Heard you. The microphone works.', true);
          }
          frameId = requestAnimationFrame(tick);
        })();
        return function () {
          cancelAnimationFrame(frameId);
          try { ctx.close(); } catch (e) { /* ignored */ }
        };
      },
    });
  }

  function stepCamera() {
    var video = el('video', { id: 'kv-ob-cam', playsinline: '' });
    video.muted = true;
    video.autoplay = true;
    var msgLine = el('div', { id: 'kv-ob-msg', className: 'kv-ob-msg' });
    var retry = el('button', { type: 'button', id: 'kv-ob-retry', text: 'Try again' });
    retry.hidden = true;
    frame(counterLine(), 'Camera check', [
      el('p', { text: 'Recording puts your script over your own camera feed so you read at the lens. Skip this if you only prompt.' }),
      video, msgLine, el('div', { className: 'kv-ob-row' }, [retry]),
    ]);
    mediaCheck({
      kind: 'video', diagName: 'camera', constraints: { video: { width: { ideal: 1280 } } }, msg: msgLine, retry: retry,
      asking: 'Asking for the camera…', settingsName: 'Camera',
      denied: '<b>Camera access is off.</b> Prompting works without it; recording with the camera does not. ',
      // No camera, a busy one and refused access are told apart by the page's camera classifier.
      explain: function (e) {
        var t = cameraTrouble(e, { desktop: true });
        return '<b>' + t.title + '</b> ' + t.detail;
      },
      started: function (stream, line) {
        video.srcObject = stream;
        video.addEventListener('playing', function once() {
          video.removeEventListener('playing', once);
          say(line, 'Camera works (' + video.videoWidth + '×' + video.videoHeight + ').', true);
          diag('camera', { ok: true, width: video.videoWidth, height: video.videoHeight });
        });
        Promise.resolve(video.play()).catch(function () {});
        return function () { video.srcObject = null; };
      },
    });
  }

  function stepLibrary(i) {
    if (sessionOpen()) press('backBtn');
    var synced = D.signedIn === true;
    tour([
      {
        target: function () { var l = $('scriptList'); return l && l.children.length ? l : $('emptyLib'); },
        title: 'This is your library.',
        body: 'Every script you prompt from lives here. ' + (synced
          ? 'It syncs across your devices: add a script on your laptop and it is on the studio machine when you sit down.'
          : 'Sign in and it syncs across your devices.'),
      },
      {
        target: function () { return $('uploadBtn'); },
        title: 'Upload scripts',
        body: 'Word, PDF, RTF, HTML or plain text — several at once is fine. You can also drop files anywhere on this page.',
      },
      {
        target: function () { return $('newBtn'); },
        title: 'Or write one here',
        body: 'Opens the editor. We’ll use it now to add a short practice script for later.',
        after: function (c) {
          return ensurePracticeScript().then(function (row) {
            if (row !== 'draft') return true;
            say(c.msg, TEXT.draftTitle + ' Save or close it, then press <b>Next</b>.', false);
            return false;
          });
        },
      },
      {
        target: function () {
          var row = practiceRow();
          var menu = row ? row.querySelector('summary') : null;
          return menu || row || $('scriptList');
        },
        title: 'Edit, export, delete',
        body: 'Open the three-dot menu beside a script: <b>edit</b> reopens the editor, <b>export</b> saves a copy, and <b>delete</b> removes it at once, with <b>Undo</b> for ten seconds to bring it back. Click a script to select it, then <b>Open prompter</b> opens the reading workspace.',
        next: 'Next step',
      },
    ], i);
  }

  function choosePane(value) {
    var sel = $('settingsCategory');
    if (!sel) return null;
    sel.value = value;
    sel.dispatchEvent(new Event('change', { bubbles: true }));
    return sel;
  }

  function inspectorOpen() {
    var b = $('customizeBtn');
    return Boolean(b && b.getAttribute('aria-expanded') === 'true');
  }

  // Steps 5 to 7 begin with the practice script open in the prompter.
  function openPractice(i, ms) {
    return ensurePracticeScript().then(function (row) {
      if (row === 'draft') { draftCard(i); return false; }
      if (i !== idx) return false;
      if (sessionOpen()) return true;
      press('startBtn');
      return wait(ms).then(function () { return i === idx; });
    });
  }

  function stepSettings(i) {
    openPractice(i, 900).then(function (go) {
      if (!go) return;
      if (!inspectorOpen()) press('customizeBtn');
      tour([
        {
          target: function () { return choosePane('pane-voice'); },
          title: 'Voice & camera',
          body: 'Voice following with <b>Sorrindel Pro</b>, which turns your speech into text with the voice relay on this computer, and which microphone and camera to use.',
        },
        {
          target: function () { return choosePane('pane-look'); },
          title: 'Text and appearance',
          body: 'Text size, font, colours, mirroring and the reading line are under <b>Appearance</b> and <b>Text &amp; layout</b>. <b>Behavior</b> holds scrolling and the “Keep above other windows” switch.',
        },
        {
          target: function () { var a = $('abAccount'); return visible(a) ? a : $('appbar'); },
          title: 'Account',
          body: 'The devices of your account are under <b>Account</b>. To run this setup again later, use <b>Help › Run Setup Again</b> in the menu bar.',
          next: 'Next step',
          after: function () { choosePane('pane-basics'); return true; },
        },
      ], i);
    });
  }

  function stepPrompter(i) {
    openPractice(i, 900).then(function (go) {
      if (!go) return;
      if (inspectorOpen()) press('closeInspector');
      if ($('readerFrame')) press('reopenBtn');
      // In front of the workspace, so the step's window is the one the user sees.
      invoke('overlay_show', { focus: true });
      var box = el('input', { type: 'checkbox', id: 'kv-ob-top' });
      box.addEventListener('change', function () {
        invoke('overlay_set_always_on_top', { onTop: box.checked });
        var top = $('kv-top');
        if (top) {
          top.classList.toggle('on', box.checked);
          top.setAttribute('aria-checked', box.checked ? 'true' : 'false');
        }
      });
      frame(counterLine(), 'This is the prompter window.', [
        rich('p', 'Usually you read in the workspace. <b>Pop out</b> opens this optional separate display, and <b>Read here</b> brings it back. Drag this window where you will read from — near the camera, or on a second display — ' +
          'and size it. Orlavoce remembers the spot. Turn on <b>Keep above other windows</b> if you present over slides or a call.'),
        el('label', {}, [box, ' Keep above other windows']),
      ]);
      quiet(true);
      diag('prompter-shown');
    });
  }

  function frameDoc(id) {
    var f = $(id);
    try { return f && f.contentDocument; } catch (e) { return null; }
  }

  // The reader's words wherever it is drawn now: the shadow viewport while popped out, the
  // inline reader after Read here, else this page.
  function shadowWords() {
    var docs = [frameDoc('kv-shadow-viewport'), frameDoc('readerFrame'), document];
    for (var i = 0; i < docs.length; i++) {
      var root = docs[i] ? docs[i].getElementById('scriptText') : null;
      if (!root || !root.querySelector('.w')) continue;
      var cur = root.querySelector('.w.current');
      return { count: root.querySelectorAll('.w').length, index: cur ? Number(cur.getAttribute('data-i')) || 0 : 0 };
    }
    return { count: 0, index: 0 };
  }

  function stepPractice(i) {
    var time = el('div', { id: 'kv-ob-time', text: clock(PRACTICE_SECONDS) });
    var prog = el('div', { id: 'kv-ob-prog', text: 'Waiting to start' });
    var msgLine = el('div', { id: 'kv-ob-msg', className: 'kv-ob-msg' });
    var state = 'idle';
    var timer = null;
    var primary = frame(counterLine(), 'Read this out loud.', [
      rich('p', 'The practice script is in the prompter window. Press <b>Start reading</b>, read it in your own voice, and watch it follow. '),
      time, prog, msgLine,
    ], { next: 'Start reading', skip: 'Skip practice', onNext: onPrimary });
    cleanups.push(function () { if (timer) clearInterval(timer); timer = null; });

    function listening() { var g = $('goBtn'); return Boolean(g && g.textContent.trim() === 'Pause'); }

    function end(text) {
      if (timer) clearInterval(timer);
      timer = null;
      state = 'ended';
      say(msgLine, text, true);
      diag('practice-finished');
      quiet(false);
      if (listening()) press('goBtn');
      primary.disabled = false;
      primary.textContent = 'Finish setup';
    }

    function onPrimary() {
      if (state !== 'idle') { next(); return; }
      state = 'starting';
      primary.disabled = true;
      primary.textContent = 'Starting…';
      ensurePracticeScript().then(function (row) {
        if (row === 'draft') throw new Error(TEXT.draftTitle + ' Save or close it first.');
        if (sessionOpen()) return;
        press('startBtn');
        return wait(1200).then(function () {
          if (!sessionOpen()) throw new Error('the practice script did not open — is it selected in the library?');
        });
      }).then(function () {
        if (i !== idx) return;
        quiet(true);
        if (!listening()) press('goBtn');
        // The 30 seconds are reading time: they start once listening has started, not while
        // the voice notice (or a slow start) still holds it back.
        var started = null;
        var furthest = 0;
        state = 'running';
        primary.disabled = false;
        primary.textContent = 'Done';
        timer = setInterval(function () {
          if (started === null) {
            if (!listening()) return;
            started = Date.now();
          }
          var left = Math.max(0, PRACTICE_SECONDS - Math.floor((Date.now() - started) / 1000));
          time.textContent = clock(left);
          var w = shadowWords();
          // What was tracked is the furthest word reached: a resync or a jump back later does
          // not take it away.
          furthest = Math.max(furthest, w.index);
          var label = $('micLabel') ? $('micLabel').textContent : '';
          prog.textContent = w.count ? w.index + ' / ' + w.count + ' words · ' + label : label;
          if (w.count && furthest >= w.count - 2) end('You read the whole thing and it kept up. That’s voice tracking.');
          else if (!left) {
            end(furthest > 5 ? 'It followed you for ' + furthest + ' words. You’re set.'
              : 'Nothing tracked yet — check the mic step, or just carry on and try it with a real script.');
          }
        }, 250);
      }, function (e) {
        if (i !== idx) return;
        state = 'failed';
        say(msgLine, '', false);
        msgLine.textContent = 'Could not start: ' + String(e && e.message || e);
        primary.disabled = false;
        primary.textContent = 'Done';
      });
    }
  }

  var STEPS = [stepAccount, stepMicrophone, stepCamera, stepLibrary, stepSettings, stepPrompter, stepPractice];

  // ---- start ----

  function startOnboarding() {
    enter(-1);
  }

  function currentTitle() {
    var c = $('kv-ob-callout') || (modal && !modal.hidden ? modal : null);
    var h = c ? c.querySelector('.kv-ob-title') : null;
    return h ? h.textContent : '';
  }

  D.startOnboarding = startOnboarding;
  D.onboarding = {
    total: TOTAL,
    start: function (opts) {
      opts = opts || {};
      if (opts.user) {
        D.testUser = opts.user;
        if (!D.user) D.user = opts.user;
      }
      var at = typeof opts.step === 'number' ? Math.max(0, Math.min(TOTAL - 1, opts.step)) : -1;
      if (at < 0) enter(-1);
      else whenSignedIn(function () { enter(at); });
    },
    next: function () {
      var b = ($('kv-ob-callout') && $('kv-ob-callout').querySelector('#kv-ob-next')) || (modal && !modal.hidden ? modal.querySelector('#kv-ob-next') : null);
      if (!b) return false;
      b.click();
      return true;
    },
    step: function () { return idx === null ? -1 : idx; },
    title: currentTitle,
  };

  function begin(args) {
    var email = launchEmail(args);
    if (email !== null) D.testUser = { email: email };
    var at = resumeStep(readRecord(), args, TOTAL);
    if (at === null) return;
    var waits = 0;
    (function waitList() {
      if (!$('scriptList') && waits < LIST_WAITS) { waits += 1; setTimeout(waitList, LIST_WAIT_MS); return; }
      if (at < 0) { enter(-1); return; }
      whenSignedIn(function () { enter(at); });
    })();
  }

  var args = new Promise(function (resolve) {
    setTimeout(function () { resolve(null); }, ARGS_MS);
    invoke('launch_args').then(resolve);
  });
  args.then(function (a) {
    D.launchArgs = Array.isArray(a) ? a : [];
    whenParsed(function () {
      watchAuthScreen();
      begin(D.launchArgs);
    });
  });
}
