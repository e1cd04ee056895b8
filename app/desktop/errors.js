// Desktop layer, errors: page errors and unhandled rejections go to the native log at level error.
export function install(D) {
  D.sections.push('errors');

  window.addEventListener('error', function (ev) {
    var msg = (ev && ev.message) || 'error';
    D.toNative('error', msg + ' @ ' + ((ev && ev.filename) || '?') + ':' + ((ev && ev.lineno) || 0));
  });
  window.addEventListener('unhandledrejection', function (ev) {
    var r = ev ? ev.reason : undefined;
    var text = r && r.stack ? r.stack : r && r.message ? r.message : String(r);
    D.toNative('error', 'unhandled rejection: ' + text);
  });
}
