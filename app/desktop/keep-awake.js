// Desktop layer, keep-awake: the display and the system stay awake while a session runs in the
// overlay window. Offers keepAwake(on) to the overlay window's section and asks that section's
// overlayOpen() when Go is pressed.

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
      keepAwake(k, typeof k.overlayOpen === 'function' && k.overlayOpen());
    }, 50);
  } else if (t.closest('#backBtn')) {
    keepAwake(k, false);
  }
}

// overlayOpen(): whether the overlay window is open (without it, Go holds nothing).
export function start(D, { overlayOpen }) {
  const k = { D, overlayOpen, asked: false };
  // Capture phase: seen before the buttons handle the click.
  document.addEventListener('click', (ev) => onClick(k, ev), true);
  window.addEventListener('kv-session-end', () => { keepAwake(k, false); });
  return { keepAwake: (on) => keepAwake(k, on) };
}
