// The speech probe: runs the web view's own recogniser for 20 seconds and writes every event.
import { errText, json, writer } from './kit.js';

function recogniser(SR, say) {
  const rec = new SR();
  const seen = { results: 0, errors: [] };
  rec.continuous = true;
  rec.interimResults = true;
  rec.lang = 'en-US';
  rec.onstart = () => { say('onstart'); };
  rec.onaudiostart = () => { say('onaudiostart'); };
  rec.onspeechstart = () => { say('onspeechstart'); };
  rec.onresult = (ev) => {
    seen.results++;
    const r = ev.results[ev.results.length - 1];
    say('onresult #' + seen.results + (r.isFinal ? ' FINAL ' : ' interim ') + json(r[0] ? r[0].transcript : ''));
  };
  rec.onerror = (ev) => { seen.errors.push(ev.error); say('onerror ' + ev.error + ' ' + (ev.message || '')); };
  rec.onend = () => { say('onend results=' + seen.results + ' errors=' + seen.errors.join(',')); };
  return { rec, seen };
}

export function speechProbe(D, env) {
  const say = writer(env, '[speechprobe] ');
  const SR = window.SpeechRecognition || window.webkitSpeechRecognition;
  if (typeof SR !== 'function') { say('no SpeechRecognition constructor'); return; }
  const { rec, seen } = recogniser(SR, say);
  setTimeout(() => {
    Promise.resolve(D.invoke('request_media_permission', { kind: 'audio' })).catch(() => {}).then(() => {
      try { rec.start(); say('start() called'); } catch (e) { say('start() threw ' + errText(e)); }
    });
  }, 2500);
  setTimeout(() => {
    try { rec.stop(); } catch { /* ended */ }
    say('stopped after 20s: results=' + seen.results);
  }, 22500);
}
