// The reader document: its reading stylesheet and its body markup, shared word for
// word by the inline reader frame, the hidden prompter viewport and the overlay page.

import { OVERLAY_TITLE } from '../build-facts.js';

export const POPUP_CSS = `*{margin:0;padding:0;box-sizing:border-box}
:root{--fs:52px;--lh:1.55;--mx:7vw;--eye:38vh;--pbg:#0a0a0c;--pink:#f5f2e8;--pdim:#5a5648;--pcur:#ffd23f;--pff:'Helvetica Neue',Arial,sans-serif}
html,body{height:100%;background:var(--pbg);color:var(--pink);font-family:var(--pff);overflow:hidden}
#camFeed{position:absolute;inset:0;width:100%;height:100%;object-fit:cover;z-index:0;display:none;background:#000}
body.cam #camFeed{display:block}
body.cam.selfie #camFeed,body.cam #camFeed.selfie{transform:scaleX(-1)}
body.cam #scrollArea{background:transparent}
body.cam #scriptText{text-shadow:0 2px 14px rgba(0,0,0,.85),0 0 4px rgba(0,0,0,.9)}
#recDot{position:absolute;top:16px;right:18px;z-index:5;display:none;align-items:center;gap:8px;font:12px/1 ui-monospace,monospace;letter-spacing:.14em;color:#fff}
body.recording #recDot{display:flex}
#recDot i{width:11px;height:11px;border-radius:50%;background:#e5383b;box-shadow:0 0 10px rgba(229,56,59,.8);animation:recPulse 1.3s ease-in-out infinite}
@keyframes recPulse{0%,100%{opacity:1}50%{opacity:.3}}
#scrollArea{position:absolute;top:var(--sat,0vh);bottom:var(--sab,0vh);left:0;width:100%;overflow-y:auto;overflow-x:hidden;z-index:1;scrollbar-width:none}
#scrollArea::-webkit-scrollbar{display:none}
#scriptText{font-size:var(--fs);line-height:var(--lh);font-weight:500;letter-spacing:.005em;word-spacing:.06em;padding:calc(var(--eye) + 4vh - var(--sat,0vh)) var(--mx) 70vh}
#scriptText.caps{text-transform:uppercase}
#scriptText p{margin-bottom:var(--pgap,1.1em)}
#scriptText .part{display:block}
.w{transition:color .08s}
.w.spoken{color:var(--pdim)}
.w.current{color:var(--pcur);text-decoration:underline;text-decoration-thickness:.08em;text-underline-offset:.12em}
#scriptText.dp .w.paren:not(.current){color:var(--pdim)}
body.marker-off .w.current{text-decoration:none}
.blk-h1{font-size:1.35em;font-weight:700;margin-top:.5em}
.blk-h2{font-size:1.2em;font-weight:650;margin-top:.4em}
.blk-h3{font-size:1.1em;font-weight:600;margin-top:.3em}
.blk-quote{border-left:4px solid var(--pdim);padding-left:.6em}
.blk-li{padding-left:.5em}
.bullet{color:#8a8a96}
.fb{font-weight:700}.fi{font-style:italic}.fu{text-decoration:underline}
body.mirror #scrollArea{transform:scaleX(-1)}
body.flip #scrollArea{transform:scaleY(-1)}
body.mirror.flip #scrollArea{transform:scale(-1,-1)}
#eyeline{position:fixed;top:var(--eye);left:0;width:100%;height:0;z-index:0;pointer-events:none}
#eyeline::before{content:"";position:absolute;left:0;right:0;bottom:4px;height:3px;background:var(--eyecol,var(--pcur));box-shadow:0 -1px 0 rgba(0,0,0,.6),0 1px 0 rgba(0,0,0,.6)}
#eyeline::after{content:"";position:absolute;left:0;right:0;bottom:-1.5px;height:14px;background:var(--eyecol,var(--pcur));clip-path:polygon(0 0,14px 50%,calc(100% - 14px) 50%,100% 0,100% 100%,calc(100% - 14px) 50%,14px 50%,0 100%)}
#eyeline[hidden]{display:none}
#cd{position:fixed;inset:0;display:none;align-items:center;justify-content:center;background:rgba(0,0,0,.85);font-size:18vh;font-weight:700;color:var(--pcur);z-index:50}
`;

const READER_BODY = '<video id="camFeed" autoplay muted playsinline></video>' +
  '<div id="recDot"><i></i><span id="recTime">00:00</span></div>' +
  '<div id="scrollArea"><div id="scriptText"></div></div>' +
  '<div id="eyeline"></div>' +
  '<div id="cd"></div>';

/** The whole reader document as markup (fixed text: nothing from outside goes in). */
export function readerDocumentHtml() {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${OVERLAY_TITLE}</title>` +
    `<style>${POPUP_CSS}</style></head><body>${READER_BODY}</body></html>`;
}
