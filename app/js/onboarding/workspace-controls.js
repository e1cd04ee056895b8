// The workspace's own controls as the setup presses and reads them, the way a user would.
export function byId(id) {
  return document.getElementById(id);
}

export function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Clicks the control when it is there and enabled; answers whether it is there. */
export function press(id) {
  const b = byId(id);
  if (b && !b.disabled) b.click();
  return Boolean(b);
}

export function sessionOpen() {
  const cv = byId('controlView');
  return Boolean(cv && cv.classList.contains('active'));
}

export function inspectorOpen() {
  const b = byId('customizeBtn');
  return Boolean(b && b.getAttribute('aria-expanded') === 'true');
}

export function editorOpen() {
  const m = byId('editorModal');
  return Boolean(m && !m.hidden);
}

/** The Listen button reads Pause: listening has started. */
export function listening() {
  const g = byId('goBtn');
  return Boolean(g && g.textContent.trim() === 'Pause');
}

/** Selects a settings pane as a user would; answers the select, or null. */
export function choosePane(value) {
  const sel = byId('settingsCategory');
  if (!sel) return null;
  sel.value = value;
  sel.dispatchEvent(new Event('change', { bubbles: true }));
  return sel;
}

/** The user's "Keep above other windows" for the overlay window. */
export function keepsAbove() {
  const top = byId('kv-top');
  return Boolean(top && top.classList.contains('on'));
}

/** Shows the workspace's "Keep above other windows" switch on or off, as a click on it would. */
export function showKeepAbove(on) {
  const top = byId('kv-top');
  if (!top) return;
  top.classList.toggle('on', on);
  top.setAttribute('aria-checked', on ? 'true' : 'false');
  const word = top.querySelector('.sw-state');
  if (word) word.textContent = on ? 'On' : 'Off';
}

export function visible(node) {
  return Boolean(node && node.isConnected && !node.hidden && node.getClientRects().length);
}

export function authScreenShown() {
  const s = byId('kv-auth');
  return Boolean(s && !s.hidden && s.style.display !== 'none');
}

function frameDoc(id) {
  const f = byId(id);
  try {
    return f && f.contentDocument;
  } catch {
    return null;
  }
}

/**
 * The reader's words wherever it is drawn now: the shadow viewport while the overlay is open, the inline
 * reader after Read here, else this page. {count, index of the current word}.
 */
export function readerWords() {
  for (const doc of [frameDoc('kv-shadow-viewport'), frameDoc('readerFrame'), document]) {
    const root = doc ? doc.getElementById('scriptText') : null;
    if (!root || !root.querySelector('.w')) continue;
    const cur = root.querySelector('.w.current');
    return { count: root.querySelectorAll('.w').length, index: cur ? Number(cur.getAttribute('data-i')) || 0 : 0 };
  }
  return { count: 0, index: 0 };
}
