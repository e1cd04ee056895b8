// Desktop layer, keep-above: a "Keep above other windows" row in the playback pane.

const HELP = 'Keeps the prompter window above your other applications, so it stays visible over slides or a call. Desktop app only.';
// The pane may come late while the page settles: looked for every 100 ms, this many times.
const ATTEMPTS = 62;

function make(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

function labelRow() {
  const row = make('div', 'set-label-row');
  const help = make('button', 'help-btn', '?');
  help.type = 'button';
  help.setAttribute('aria-label', 'Help: Prompter window');
  help.setAttribute('data-help', HELP);
  help.title = HELP;
  row.appendChild(make('h3', 'set-label', 'Prompter window'));
  row.appendChild(help);
  return row;
}

function toggle(D, btn, state) {
  const on = btn.classList.toggle('on');
  btn.setAttribute('aria-checked', on ? 'true' : 'false');
  state.textContent = on ? 'On' : 'Off';
  try {
    Promise.resolve(D.invoke('overlay_set_always_on_top', { onTop: on })).catch(() => {});
  } catch { /* ignored */ }
}

function switchButton(D) {
  const btn = make('button', 'switch');
  btn.type = 'button';
  btn.id = 'kv-top';
  btn.setAttribute('role', 'switch');
  btn.setAttribute('aria-checked', 'false');
  const track = make('span', 'sw-track');
  track.setAttribute('aria-hidden', 'true');
  const state = make('span', 'sw-state', 'Off');
  state.setAttribute('aria-hidden', 'true');
  btn.appendChild(make('span', 'sw-label', 'Keep above other windows'));
  btn.appendChild(track);
  btn.appendChild(state);
  btn.addEventListener('click', () => toggle(D, btn, state));
  return btn;
}

/** Adds the row once; answers whether it is there. */
function addRow(D) {
  const pane = document.getElementById('pane-behavior');
  if (document.getElementById('kv-top')) return true;
  if (!pane) return false;
  const grid = pane.querySelector('.grid') || pane;
  const group = make('section', 'set-group');
  group.id = 'grp-prompter-window';
  group.appendChild(labelRow());
  group.appendChild(switchButton(D));
  grid.appendChild(group);
  return true;
}

export function start(D) {
  if (addRow(D)) return;
  let attempts = 1;
  const timer = setInterval(() => {
    attempts += 1;
    if (addRow(D) || attempts >= ATTEMPTS) clearInterval(timer);
  }, 100);
}
