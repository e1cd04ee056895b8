// Desktop layer, updates: a small note under the "Keep above other windows" row once an update
// is staged for the next launch. The native side announces a staged update once
// ("kv:update-ready"); a page that was not listening yet (still loading, or reloaded) asks for
// the staged version itself as it loads.

// As long as the keep-above section waits for its row.
const ATTEMPTS = 62;

// The settings row holding the keep-above toggle.
function rowOf(el) {
  for (let n = el; n; n = n.parentNode) {
    const cl = n.classList;
    if (cl && typeof cl.contains === 'function' && (cl.contains('set') || cl.contains('set-group'))) return n;
  }
  return null;
}

/** Adds the note for `version`; answers false when there is no row to put it in. */
function showNote(version) {
  if (typeof version !== 'string' || !version) return true;
  if (document.getElementById('kv-update-note')) return true;
  const top = document.getElementById('kv-top');
  const row = top ? rowOf(top) : null;
  if (!row) return false;
  const note = document.createElement('div');
  note.id = 'kv-update-note';
  note.style.color = 'var(--ok, #8FE0B0)';
  note.style.fontSize = '11px';
  note.style.marginTop = '4px';
  note.textContent = 'Version ' + version + ' ready \u2014 restart to apply';
  row.appendChild(note);
  return true;
}

// The keep-above row is added while the page settles: wait for it as long as its section does.
function showWhenRowIsThere(version) {
  if (typeof version !== 'string' || !version || showNote(version)) return;
  let tries = 0;
  const timer = setInterval(() => {
    tries += 1;
    if (showNote(version) || tries >= ATTEMPTS) clearInterval(timer);
  }, 100);
}

export function start(D) {
  if (typeof D.listen !== 'function') return;
  try {
    Promise.resolve(D.listen('kv:update-ready', (ev) => { showNote(ev && ev.payload); })).catch(() => {});
  } catch { /* without events there is no note */ }
  Promise.resolve()
    .then(() => D.invoke('update_staged', {}))
    .then(showWhenRowIsThere)
    .catch(() => { /* an older host without the command: only the event shows the note */ });
}
