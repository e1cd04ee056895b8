// Desktop layer, the overlay mirror: the reader document of the overlay's reader lives in a
// hidden viewport in this page; its words, styles, frames and countdown are mirrored to the
// native overlay window. The stand-in window (overlay-window.js) opens and
// closes it through D.overlayViewport.
import { OVERLAY_SIZE } from '../js/build-facts.js';
import { createStore } from '../js/store.js';
import { savedSetting } from '../js/settings/settings.js';

// The page's settings as saved, read through their owner. The layer is a classic script of its
// own, apart from the page's modules and their live record, so it reads the stored copy.
function savedSettings() {
  let storage = null;
  try { storage = localStorage; } catch (e) { storage = null; }
  return createStore(storage);
}

export function install(D) {
  D.sections.push('overlay-mirror');

  var shadow = null;
  var viewport = { width: OVERLAY_SIZE.width, height: OVERLAY_SIZE.height };
  var mirroring = false;
  var lastFrame = { top: -1, idx: -1 };
  var lastStyleKey = '';
  var lastCdKey = '';
  var observer = null;
  var mirrorGen = 0;
  var frameLoop = false;

  function ignore(p) {
    if (p && typeof p.catch === 'function') p.catch(function () {});
  }
  function send(event, payload) {
    if (typeof D.emitTo !== 'function') return;
    try { ignore(D.emitTo('overlay', event, payload)); } catch (e) { /* sends are best effort */ }
  }

  function shadowDoc() {
    try { return shadow && shadow.contentWindow ? shadow.contentWindow.document : null; } catch (e) { return null; }
  }
  function el(id) {
    var d = shadowDoc();
    return d ? d.getElementById(id) : null;
  }

  function ensureShadow() {
    if (shadow) return shadow;
    shadow = document.createElement('iframe');
    shadow.id = 'kv-shadow-viewport';
    shadow.setAttribute('aria-hidden', 'true');
    shadow.setAttribute('tabindex', '-1');
    shadow.style.cssText = 'position:fixed;left:-30000px;top:0;border:0;margin:0;padding:0;' +
      'pointer-events:none;opacity:0;z-index:-2147483647;';
    (document.body || document.documentElement).appendChild(shadow);
    return shadow;
  }

  // The viewport takes the overlay window's page size, never below 200 x 150.
  function sizeShadow() {
    if (!shadow) return;
    var w = Math.max(200, Math.round(viewport.width));
    var h = Math.max(150, Math.round(viewport.height));
    if (shadow.getAttribute('width') === String(w) && shadow.getAttribute('height') === String(h)) return;
    shadow.setAttribute('width', String(w));
    shadow.setAttribute('height', String(h));
    shadow.style.width = w + 'px';
    shadow.style.height = h + 'px';
  }

  // The current word's index; a finished script (every word spoken, none current) is the
  // word count, so the overlay window shows the end too.
  function shownIndex(text) {
    var cur = text.querySelector('.w.current[data-i]');
    if (cur) return Number(cur.getAttribute('data-i'));
    var words = text.querySelectorAll('.w[data-i]');
    var last = words.length ? words[words.length - 1] : null;
    if (last && last.classList.contains('spoken')) return Number(last.getAttribute('data-i')) + 1;
    return lastFrame.idx;
  }

  function sendFrame() {
    if (!mirroring) return;
    var area = el('scrollArea');
    var text = el('scriptText');
    if (!area || !text) return;
    var idx = shownIndex(text);
    var top = area.scrollTop;
    if (top !== lastFrame.top || idx !== lastFrame.idx) {
      lastFrame = { top: top, idx: idx };
      send('kv:frame', { top: top, idx: idx });
    }
    var cd = el('cd');
    if (cd) {
      var show = cd.style.display === 'flex';
      var key = (show ? '1' : '0') + cd.textContent;
      if (key !== lastCdKey) {
        lastCdKey = key;
        send('kv:cd', { show: show, text: cd.textContent });
      }
    }
  }

  var settingsStore = null;
  function cameraId() {
    if (!settingsStore) settingsStore = savedSettings();
    return savedSetting(settingsStore, 'camId');
  }

  function sendStyle(force) {
    var d = shadowDoc();
    if (!d || !d.body) return;
    var text = d.getElementById('scriptText');
    var eye = d.getElementById('eyeline');
    var payload = {
      rootCss: d.documentElement.getAttribute('style') || '',
      bodyClass: d.body.getAttribute('class') || '',
      scriptClass: (text && text.getAttribute('class')) || '',
      // The text settings (alignment, letter and word spacing, weight) sit on the script itself:
      // without them the overlay window wraps its lines elsewhere than the viewport it mirrors.
      scriptStyle: (text && text.getAttribute('style')) || '',
      eyeCol: eye ? eye.style.getPropertyValue('--eyecol').trim() : '',
      camId: cameraId(),
    };
    var key = JSON.stringify(payload);
    if (!force && key === lastStyleKey) return;
    lastStyleKey = key;
    send('kv:style', payload);
  }

  function sendDoc() {
    var text = el('scriptText');
    if (!text) return;
    send('kv:doc', { html: text.innerHTML });
    sendStyle(true);
    // A frame painted before these words existed must be followed by a fresh one.
    lastFrame = { top: -1, idx: -1 };
    lastCdKey = '';
  }

  function isWord(node) {
    return node.nodeType === 1 && node.tagName === 'SPAN' && node.classList.contains('w');
  }

  function startMirror(gen) {
    if (gen !== mirrorGen || !mirroring) return;
    var d = shadowDoc();
    var text = d && d.getElementById('scriptText');
    if (!text) {
      setTimeout(function () { startMirror(gen); }, 30);
      return;
    }
    if (observer) observer.disconnect();
    observer = new MutationObserver(function (records) {
      var doc = false;
      var style = false;
      records.forEach(function (r) {
        if (r.type === 'childList') { if (r.target === text) doc = true; }
        else if (!isWord(r.target)) style = true;
      });
      if (doc) sendDoc();
      else if (style) sendStyle(false);
    });
    observer.observe(d, { attributes: true, attributeFilter: ['style', 'class'], subtree: true, childList: true });
    sendDoc();
    if (!frameLoop) {
      frameLoop = true;
      requestAnimationFrame(function loop() {
        sendFrame();
        requestAnimationFrame(loop);
      });
    }
  }

  function stopMirror() {
    mirroring = false;
    mirrorGen++;
    if (observer) { observer.disconnect(); observer = null; }
    // The overlay window captures the camera itself while it shows one; let it go.
    send('kv:cam-off', {});
  }

  D.overlayViewport = {
    /** Makes (once) and sizes the hidden viewport; answers its window. */
    open: function () {
      ensureShadow();
      sizeShadow();
      return shadow.contentWindow;
    },
    /** Starts mirroring the viewport's reader document (once it is written). */
    start: function () {
      mirroring = true;
      var gen = ++mirrorGen;
      Promise.resolve().then(function () { startMirror(gen); });
    },
    stop: stopMirror,
    /** Whether the overlay's reader is being mirrored now. */
    active: function () { return mirroring; },
    /** The overlay window's page size. */
    resize: function (width, height) {
      if (typeof width === 'number' && isFinite(width)) viewport.width = width;
      if (typeof height === 'number' && isFinite(height)) viewport.height = height;
      sizeShadow();
    },
    /** Sends the current frame now (the overlay window's tick). */
    frame: sendFrame,
    document: shadowDoc,
    element: el,
  };
}
