// Players whose built-in controls come only when they are first used. The first element
// with controls makes the web view build its media-control machinery, which on the desktop
// costs a quarter of a second of the page's start; a hidden player with nothing loaded has
// no use for it yet. A player marked data-controls gets its controls as soon as it is
// shown or starts loading a source.

/** Arms every player marked data-controls under root; answers how many were armed. */
export function armDeferredControls(root) {
  const players = root.querySelectorAll('video[data-controls], audio[data-controls]');
  for (const el of players) armPlayer(el);
  return players.length;
}

export function armPlayer(el) {
  let observer = null;
  const give = () => {
    if (observer) observer.disconnect();
    el.removeEventListener('loadstart', give);
    if (!el.controls) el.controls = true;
  };
  if (!el.hidden || el.hasAttribute('src') || el.srcObject) {
    give();
    return;
  }
  el.addEventListener('loadstart', give);
  observer = new MutationObserver(() => {
    if (!el.hidden || el.hasAttribute('src')) give();
  });
  observer.observe(el, { attributes: true, attributeFilter: ['hidden', 'src'] });
}
