// Desktop layer, errors: page errors and unhandled rejections go to the native log at level error.

function pageError(D, ev) {
  const msg = (ev && ev.message) || 'error';
  D.toNative('error', msg + ' @ ' + ((ev && ev.filename) || '?') + ':' + ((ev && ev.lineno) || 0));
}

function unhandledRejection(D, ev) {
  const r = ev ? ev.reason : undefined;
  const text = r && r.stack ? r.stack : r && r.message ? r.message : String(r);
  D.toNative('error', 'unhandled rejection: ' + text);
}

export function start(D) {
  window.addEventListener('error', (ev) => pageError(D, ev));
  window.addEventListener('unhandledrejection', (ev) => unhandledRejection(D, ev));
}
