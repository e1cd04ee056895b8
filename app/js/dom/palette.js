// The workspace's colours and radii as the desktop screens paint with them inline: the page's
// custom properties, each with the value it has in the dark theme for before the style sheet
// has loaded.
export const PALETTE = Object.freeze({
  bg: 'var(--bg,#0E1830)',
  panel: 'var(--panel,#142240)',
  panel3: 'var(--panel3,#1D2D52)',
  edge: 'var(--edge,#2C3F68)',
  edge2: 'var(--edge2,#6F82A8)',
  ink: 'var(--ink,#E6EDF7)',
  hud: 'var(--hud,#A9B7CC)',
  amber: 'var(--amber,#FFE14D)',
  onAmber: 'var(--on-amber,#0E1830)',
  ok: 'var(--ok,#8FE0B0)',
  onair: 'var(--onair,#FF9C8C)',
  r: 'var(--r,6px)',
  r2: 'var(--r2,12px)',
  font: 'var(--fui,sans-serif)',
});
