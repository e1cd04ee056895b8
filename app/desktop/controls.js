// Desktop layer, form controls: the web view's own select arrows are replaced by the page's caret.

function caret(colour) {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8" viewBox="0 0 12 8">' +
    '<path d="M1 1.5 L6 6.5 L11 1.5" fill="none" stroke="' + colour +
    '" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/></svg>';
  return 'url("data:image/svg+xml,' + encodeURIComponent(svg) + '")';
}

const CSS =
  'select{-webkit-appearance:none!important;appearance:none!important;background-image:' + caret('#A9B7CC') +
  '!important;background-repeat:no-repeat!important;background-position:right 11px center!important;' +
  'padding-right:30px!important;text-overflow:ellipsis;}' +
  'body[data-ui-theme="paper"] select{background-image:' + caret('#45506A') + '!important;}' +
  'select,option{font-family:var(--fui);font-size:11px;}';

function addStyle() {
  if (document.getElementById('kv-desktop-controls')) return;
  const style = document.createElement('style');
  style.id = 'kv-desktop-controls';
  style.textContent = CSS;
  (document.body || document.documentElement).appendChild(style);
}

export function start() {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', addStyle);
  else addStyle();
}
