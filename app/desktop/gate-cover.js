// Desktop layer, the workspace's cover while the sign-in gate has not decided yet: the page's
// markup paints before its modules have run, and the library would show until the gate puts up
// its screen. The gate takes the cover away (app/js/auth/auth-screen.js) once its screen shows
// or it hides it for a signed-in account. Below the sign-in screen (9000) and the setup (9500).
export const COVER_ID = 'kv-gate-cover';

export function start() {
  if (document.getElementById(COVER_ID)) return;
  const style = document.createElement('style');
  style.id = COVER_ID;
  style.textContent = 'body::before{content:"";position:fixed;inset:0;z-index:8999;background:#0E1830;}';
  (document.head || document.body || document.documentElement).appendChild(style);
}
