// The camera-device dialog's own style sheet, added to the page's head on first open.
import { el } from '../dom/el.js';

const CSS = [
  '#ov-camera-menu{width:min(820px,calc(100vw - 32px));max-height:calc(100vh - 40px);overflow:auto;border-radius:18px;',
  'font:15px/1.5 var(--font-ui,system-ui,sans-serif);color:var(--ink,#E6EDF7);background:var(--bg,#0E1830);',
  'border:1px solid var(--edge,#2C3F68);padding:20px;}',
  '#ov-camera-menu::backdrop{background:rgba(0,0,0,.66);}',
  '#ov-camera-menu header{display:flex;justify-content:space-between;align-items:center;gap:12px;}',
  '#ov-camera-menu button,#ov-camera-menu input,#ov-camera-menu select{min-height:42px;border-radius:8px;font:inherit;}',
  '#ov-camera-menu summary{min-height:44px;display:flex;align-items:center;cursor:pointer;font-weight:600;}',
  '#ov-camera-menu .ov-muted{color:var(--muted,#A9B7CC);}',
  '#ov-camera-menu .ov-grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(210px,1fr));gap:10px;}',
  '#ov-camera-menu .ov-connect{border:1px solid var(--edge,#2C3F68);border-radius:12px;padding:8px 14px;margin:10px 0;background:var(--panel,#142240);}',
  '#ov-camera-menu .ov-primary{background:var(--accent,#FFE14D);color:var(--on-accent,#0E1830);border:0;font-weight:700;}',
  '#ov-camera-menu :focus-visible{outline:3px solid var(--accent,#FFE14D);outline-offset:2px;}',
  '#ov-camera-menu .ov-field{display:flex;flex-direction:column;gap:4px;margin:6px 0;}',
  '#ov-camera-menu .ov-camera-status{position:sticky;bottom:0;background:var(--panel,#142240);padding:8px 12px;border-radius:8px;margin-top:12px;}',
  '#ov-camera-menu .ov-notice{white-space:pre-wrap;max-height:220px;overflow:auto;}',
].join('');

export function injectCameraDialogStyle() {
  if (document.getElementById('ov-camera-style')) return;
  document.head.append(el('style', { id: 'ov-camera-style', text: CSS }));
}
