// Desktop layer, keep-awake: the display and the system stay awake while a session runs in the overlay window.
export function install(D) {
  D.sections.push('keep-awake');

  var asked = false;
  function keepAwake(on) {
    on = !!on;
    if (on === asked) return;
    asked = on;
    try {
      Promise.resolve(D.invoke('set_keep_awake', { on: on })).catch(function (e) { D.log('keep-awake failed', e); });
    } catch (e) {
      D.log('keep-awake failed', e);
    }
  }
  D.keepAwake = keepAwake;
  // Capture phase: seen before the buttons handle the click.
  document.addEventListener('click', function (ev) {
    var t = ev.target;
    if (!t || typeof t.closest !== 'function') return;
    if (t.closest('#goBtn')) {
      setTimeout(function () {
        keepAwake(typeof D.prompterOpen === 'function' && D.prompterOpen());
      }, 50);
    } else if (t.closest('#backBtn')) {
      keepAwake(false);
    }
  }, true);
  window.addEventListener('kv-session-end', function () { keepAwake(false); });
}
