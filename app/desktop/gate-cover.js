// Desktop layer, the workspace's cover while the sign-in gate has not decided yet: the page's
// markup paints before its modules have run, and the library would show until the gate puts up
// its screen. The gate takes the cover away (app/js/auth/auth-screen.js) once its screen shows
// or it hides it for a signed-in account. Below the sign-in screen (9000) and the setup (9500).
// The gate marks the cover as its own when it starts (the page's modules run before the document
// is parsed to its end); a page without the gate, such as a reader's own page, is uncovered then.
export const COVER_ID = 'kv-gate-cover';

function uncoverUngated() {
  const cover = document.getElementById(COVER_ID);
  if (cover && !cover.dataset.held) cover.remove();
}

export function start() {
  if (document.getElementById(COVER_ID)) return;
  const style = document.createElement('style');
  style.id = COVER_ID;
  style.textContent = 'body::before{content:"";position:fixed;inset:0;z-index:8999;background:#0E1830;}';
  (document.head || document.body || document.documentElement).appendChild(style);
  document.addEventListener('DOMContentLoaded', uncoverUngated, { once: true });
}
