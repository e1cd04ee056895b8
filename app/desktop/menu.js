// Desktop layer, menu routing: the native menu sends only item ids ("kv:menu"); each id drives
// a control the workspace already has (its buttons, or a key sent into the reader document),
// so nothing here reimplements what it triggers. An id not in MENU does nothing.
import { pageGlobal } from './globals.js';

export function install(D) {
  D.sections.push('menu');

  function call(cmd, args) {
    try { return Promise.resolve(D.invoke(cmd, args || {})); } catch (e) { return Promise.reject(e); }
  }
  function say(text) {
    if (typeof D.notice === 'function') D.notice(text);
  }
  function errorText(e) {
    return e && e.message ? e.message : String(e);
  }

  /** Presses the page's button `id` when it is there and enabled. */
  function click(id) {
    var el = document.getElementById(id);
    if (!el || el.disabled) return false;
    el.click();
    return true;
  }

  // The reader document on screen: the inline reader's frame while reading in the workspace,
  // the hidden viewport while the overlay is open. A viewport left over from an earlier overlay is
  // never the target.
  function readerDoc() {
    var frame = document.getElementById('readerFrame');
    if (frame) {
      try { if (frame.contentDocument) return frame.contentDocument; } catch (e) { /* not ours */ }
    }
    var vp = D.overlayViewport;
    if (vp && typeof vp.active === 'function' && vp.active()) return vp.document();
    return null;
  }

  /** Sends a key press into the reader document, where the reader's own keys act on it. */
  function shadowKey(key, code) {
    var doc = readerDoc();
    if (!doc) return false;
    var view = doc.defaultView || window;
    var Ctor = view.KeyboardEvent || window.KeyboardEvent;
    doc.dispatchEvent(new Ctor('keydown', { key: key, code: code || key, bubbles: true, cancelable: true }));
    return true;
  }

  function handleFn(name) {
    return function () {
      if (typeof D[name] === 'function') D[name]();
    };
  }

  // The system's opener can fail (no browser set up, no display): the user gets the address.
  function openExternal(path) {
    return function () {
      return call('open_external', { path: path }).catch(function (e) {
        say('Could not open the browser (' + errorText(e) + '). Open ' + (D.baseUrl || '') + path + ' in a browser yourself.');
      });
    };
  }

  var MENU = {
    'open-prompter': function () { if (!click('startBtn')) click('reopenBtn'); },
    toggle: function () { click('goBtn'); },
    top: function () { click('restartBtn'); },
    resync: function () { shadowKey('r', 'KeyR'); },
    'nudge-fwd': function () { shadowKey('PageDown', 'PageDown'); },
    'nudge-back': function () { shadowKey('PageUp', 'PageUp'); },
    'keep-on-top': function () {
      var el = document.getElementById('kv-top');
      if (el) el.click();
    },
    account: handleFn('showAccount'),
    guide: openExternal('/help'),
    setup: handleFn('startOnboarding'),
    shortcuts: function () { if (typeof D.showShortcuts === 'function') D.showShortcuts(); },
    updates: function () {
      return call('check_for_updates').then(function (version) {
        say(version ? 'Version ' + version + ' downloaded \u2014 restart Orlavoce to apply it.'
                    : 'You\u2019re on the latest version.');
      }, function (e) { say('Could not check for updates: ' + errorText(e)); });
    },
    logs: function () {
      return call('export_diagnostics').then(function (path) {
        if (path) say('Diagnostics saved. Attach the file to your support email if you choose to send it.');
      }, function (e) { say('Could not export diagnostics: ' + errorText(e)); });
    },
    website: openExternal('/'),
    licenses: function () { if (typeof D.showLicences === 'function') D.showLicences(); },
    'camera-settings': function () {
      var openSettings = pageGlobal('OV_OPEN_CAMERA_SETTINGS');
      if (typeof openSettings === 'function') openSettings();
    },
    'camera-setup': function () {
      var lg = pageGlobal('OV_LENSGATE');
      if (!lg || typeof lg.open !== 'function') return;
      Promise.resolve().then(function () { return lg.open(); }).catch(function (e) {
        try { window.console.error(errorText(e)); } catch (x) { /* no console */ }
      });
    },
  };

  /** Runs the menu action for `id`; unknown ids do nothing. */
  function route(id) {
    if (typeof id !== 'string' || !Object.prototype.hasOwnProperty.call(MENU, id)) return undefined;
    try {
      return MENU[id]();
    } catch (e) {
      D.log('menu action failed:', id, errorText(e));
      return undefined;
    }
  }

  if (typeof D.listen === 'function') {
    try {
      Promise.resolve(D.listen('kv:menu', function (ev) { route(ev && ev.payload); })).catch(function () {});
    } catch (e) { /* without events the menu does nothing on the page */ }
  }
}
