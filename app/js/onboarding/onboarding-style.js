// The setup's look: one style sheet for its card, dim layer, spotlight and callout, painted from
// the workspace's palette so it looks right before the page's styles have loaded.
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';

const CSS =
  '#kv-onboarding{position:fixed;inset:0;z-index:9500;display:flex;align-items:center;justify-content:center;padding:24px;box-sizing:border-box;' +
  'background:rgba(14,24,48,.78);font-family:' + PALETTE.font + ';color:' + PALETTE.ink + ';font-size:14px;line-height:1.5;overflow:auto;}' +
  '#kv-onboarding.kv-ob-quiet{background:none;pointer-events:none;align-items:flex-end;}' +
  '#kv-onboarding.kv-ob-quiet .kv-ob-card{pointer-events:auto;}' +
  '.kv-ob-card{width:100%;max-width:520px;box-sizing:border-box;padding:28px;background:' + PALETTE.panel + ';border:1px solid ' + PALETTE.edge + ';border-radius:12px;box-shadow:0 18px 50px rgba(0,0,0,.4);}' +
  '#kv-ob-dim{position:fixed;inset:0;z-index:9505;background:rgba(14,24,48,.55);pointer-events:none;}' +
  '.kv-ob-spot{z-index:9510 !important;outline:3px solid ' + PALETTE.amber + ' !important;outline-offset:3px;border-radius:8px;}' +
  '.kv-ob-spot.kv-ob-lift{position:relative;}' +
  '#kv-ob-callout{position:fixed;z-index:9520;width:min(360px,calc(100vw - 32px));box-sizing:border-box;padding:18px;background:' + PALETTE.panel + ';' +
  'border:2px solid ' + PALETTE.amber + ';border-radius:12px;color:' + PALETTE.ink + ';font-family:' + PALETTE.font + ';font-size:14px;line-height:1.5;box-shadow:0 12px 40px rgba(0,0,0,.45);}' +
  '.kv-ob-card *,#kv-ob-callout *{overflow-wrap:anywhere;word-break:break-word;}' +
  '.kv-ob-count{font-size:12px;letter-spacing:.04em;color:' + PALETTE.hud + ';margin:0 0 6px;}' +
  '.kv-ob-title{font-size:20px;font-weight:600;margin:0 0 12px;line-height:1.3;}' +
  '#kv-ob-callout .kv-ob-title{font-size:16px;margin:0 0 8px;}' +
  '.kv-ob-card p,#kv-ob-callout p{margin:0 0 12px;color:' + PALETTE.hud + ';}' +
  '.kv-ob-who{margin:0 0 12px;padding:10px 12px;background:' + PALETTE.panel3 + ';border-radius:' + PALETTE.r + ';}' +
  '.kv-ob-who span{display:block;font-size:12px;color:' + PALETTE.hud + ';}.kv-ob-who b{display:block;}' +
  '.kv-ob-row{display:flex;flex-wrap:wrap;align-items:center;gap:10px;margin-top:16px;}' +
  '.kv-ob-row button{min-height:40px;padding:9px 16px;font:inherit;font-weight:600;cursor:pointer;border-radius:' + PALETTE.r + ';color:' + PALETTE.ink + ';background:transparent;border:1px solid ' + PALETTE.edge + ';}' +
  '.kv-ob-row button.kv-ob-primary{color:' + PALETTE.onAmber + ';background:' + PALETTE.amber + ';border:0;}' +
  '.kv-ob-row button:disabled{opacity:.55;cursor:default;}' +
  '.kv-ob-row .kv-ob-later{margin-left:auto;background:none;border:0;padding:0;min-height:0;font-weight:400;text-decoration:underline;color:' + PALETTE.hud + ';}' +
  '.kv-ob-msg{min-height:1.5em;margin:8px 0 0;}.kv-ob-good{color:' + PALETTE.ok + ';}.kv-ob-bad{color:' + PALETTE.onair + ';}' +
  '.kv-ob-meter{height:14px;background:' + PALETTE.panel3 + ';border-radius:7px;overflow:hidden;}' +
  '#kv-ob-level{height:14px;width:0;background:' + PALETTE.ok + ';transition:width 60ms ease-out;}' +
  '#kv-ob-cam{display:block;width:100%;aspect-ratio:16/9;object-fit:cover;transform:scaleX(-1);background:#000;border-radius:' + PALETTE.r + ';}' +
  '#kv-ob-time{font-size:44px;font-weight:600;font-variant-numeric:tabular-nums;margin:4px 0;}';

export function addStyles() {
  if (document.getElementById('kv-ob-style')) return;
  (document.head || document.documentElement).appendChild(el('style', { id: 'kv-ob-style', text: CSS }));
}
