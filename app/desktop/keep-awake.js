// Desktop layer, keep-awake: the display and the system stay awake while a session runs in the
// overlay window. Offers keepAwake(on) to the overlay window's section.

function keepAwake(k, on) {
  const wanted = Boolean(on);
  if (wanted === k.asked) return;
  k.asked = wanted;
  try {
    Promise.resolve(k.D.invoke('set_keep_awake', { on: wanted })).catch((e) => { k.D.log('keep-awake failed', e); });
  } catch (e) {
    k.D.log('keep-awake failed', e);
  }
}

// Go holds it once the overlay window is open; Back lets it go.
function onClick(k, ev) {
  const t = ev.target;
  if (!t || typeof t.closest !== 'function') return;
  if (t.closest('#goBtn')) {
    setTimeout(() => {
      keepAwake(k, typeof k.offers.prompterOpen === 'function' && k.offers.prompterOpen());
    }, 50);
  } else if (t.closest('#backBtn')) {
    keepAwake(k, false);
  }
}

export function start(D, offers) {
  const k = { D, offers, asked: false };
  // Capture phase: seen before the buttons handle the click.
  document.addEventListener('click', (ev) => onClick(k, ev), true);
  window.addEventListener('kv-session-end', () => { keepAwake(k, false); });
  return { keepAwake: (on) => keepAwake(k, on) };
}
