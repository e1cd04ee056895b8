// Desktop layer, notices: one short message at the foot of the window (D.notice), used by the
// menu and the other desktop files. A new notice replaces the text of the one shown and gives
// it another full six seconds.

const SHOWN_MS = 6000;
const STYLE = [
  'position:fixed', 'left:50%', 'transform:translateX(-50%)', 'bottom:28px', 'z-index:9600',
  'background:var(--panel,#142240)', 'border:1px solid var(--edge,#2C3F68)', 'color:var(--ink,#E6EDF7)',
  'padding:12px 16px', 'border-radius:var(--r,6px)', 'font-size:13px', 'max-width:520px',
  'box-shadow:0 12px 40px rgba(0,0,0,.5)',
].join(';');

function showNotice(n, text) {
  let el = document.getElementById('kv-notice');
  if (!el) {
    el = document.createElement('div');
    el.id = 'kv-notice';
    el.setAttribute('role', 'status');
  }
  el.style.cssText = STYLE;
  el.textContent = String(text);
  (document.body || document.documentElement).appendChild(el);
  clearTimeout(n.timer);
  n.timer = setTimeout(() => {
    n.timer = null;
    if (el.parentNode) el.parentNode.removeChild(el);
  }, SHOWN_MS);
}

export function start(D) {
  const n = { timer: null };
  D.notice = (text) => showNotice(n, text);
}
