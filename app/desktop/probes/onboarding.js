// The onboarding probe: starts the welcome with no stored progress and walks every step,
// writing what each card showed; at the last step it presses "Start reading" and writes how
// far the practice read got.
import { $, callChange, errText, json, wait, writer } from './kit.js';

// Each step's tag and the wait after advancing past it.
export const WALK = Object.freeze([
  ['welcome', 1500], ['step1', 6000], ['step2', 5000], ['step3', 900], ['step4.1', 600], ['step4.2', 900],
  ['step4.3', 900], ['step4.4', 2200], ['step5.1', 600], ['step5.2', 600], ['step5.3', 1800], ['step6', 800],
]);
export const PRACTICE_WAIT_MS = 34000;
const NOTICE_POLLS = 80;

function card() {
  const c = $('kv-ob-callout');
  if (c) return c;
  const m = $('kv-onboarding');
  return m && !m.hidden ? m.querySelector('.kv-ob-card') : null;
}

const cardMessage = () => {
  const msg = card() && card().querySelector('.kv-ob-msg');
  return json(msg ? msg.textContent : '');
};

function snap(D, say, tag) {
  const ob = D.onboarding;
  const c = card();
  const msg = c ? c.querySelector('.kv-ob-msg') : null;
  let line = tag + ' title=' + json(ob && ob.title ? ob.title() : '') + ' hud=' + json(msg ? msg.textContent : '');
  if (c) {
    const r = c.getBoundingClientRect();
    line += ' card=' + Math.round(r.left) + ',' + Math.round(r.top) + ' ' + Math.round(r.width) + 'x' + Math.round(r.height) +
      ' vw=' + window.innerWidth + ' overflow=' + (c.scrollWidth > c.clientWidth + 1) + ' pastEdge=' + (r.right > window.innerWidth + 1);
  } else {
    line += ' (no card)';
  }
  say(line);
}

// What some steps write besides their snapshot.
const EXTRAS = {
  step1: (D, say) => {
    const who = document.querySelector('.kv-ob-who');
    say('step1 who=' + json(who ? who.textContent : ''));
  },
  step2: (D, say) => {
    const level = $('kv-ob-level');
    say('step2 meterWidth=' + json(level ? level.style.width : '') + ' msg=' + cardMessage());
  },
  step3: (D, say) => {
    const v = $('kv-ob-cam');
    say('step3 video=' + (v ? v.videoWidth + 'x' + v.videoHeight + ' paused=' + v.paused : 'none') + ' msg=' + cardMessage());
  },
  'step4.4': (D, say) => {
    const rows = document.querySelectorAll('#scriptList *');
    const found = Array.prototype.some.call(rows, (r) => /Practice: your first read/.test(r.textContent || ''));
    say('practice row=' + found);
  },
  step6: async (D, say) => {
    try {
      say('step6 overlay=' + json(await D.invoke('overlay_bounds')));
      const top = $('kv-ob-top');
      if (top) { top.checked = true; callChange(top); }
    } catch (e) {
      say('step6 overlay=' + json(errText(e)));
    }
  },
};

// Presses the voice notice's Continue as the user would, when it shows within a few seconds
// (once accepted it does not show again).
async function answerVoiceNotice(say) {
  for (let i = 0; i < NOTICE_POLLS; i++) {
    const notice = $('voiceNotice');
    const go = $('goBtn');
    if (go && go.textContent.trim() === 'Pause') return;
    if (notice && notice.open && $('voiceNoticeAccept')) {
      $('voiceNoticeAccept').click();
      say('step7 voice notice answered');
      return;
    }
    await wait(100);
  }
}

async function walk(D, say) {
  const next = () => { if (D.onboarding) D.onboarding.next(); };
  await wait(3000);
  if (!D.startOnboarding) throw new Error('onboarding is not available');
  D.startOnboarding();
  for (const [tag, ms] of WALK) {
    snap(D, say, tag);
    if (EXTRAS[tag]) await EXTRAS[tag](D, say);
    next();
    await wait(ms);
  }
  snap(D, say, 'step7');
  // The last step's button is "Start reading": the practice read runs for its half minute,
  // from when listening starts, which the first-use voice notice holds until it is answered.
  next();
  await answerVoiceNotice(say);
  await wait(PRACTICE_WAIT_MS);
  const prog = $('kv-ob-prog');
  say('step7 result prog=' + json(prog ? prog.textContent : '') + ' msg=' + cardMessage());
  await wait(500);
  let stored = null;
  try { stored = localStorage.getItem('kv_onboarding'); } catch { /* none */ }
  const m = $('kv-onboarding');
  const shown = !!((m && !m.hidden) || $('kv-ob-callout'));
  say('done stored=' + stored + ' visible=' + shown);
  say('DONE');
}

export function onboardingProbe(D, env) {
  const say = writer(env, '[obprobe] ');
  try { localStorage.removeItem('kv_onboarding'); } catch { /* no storage */ }
  walk(D, say).catch((e) => { say('FAILED ' + errText(e)); });
}
