// The eye line's pace from the word times: it holds on a word while it is being said, steps at
// its expected end, and never runs on where the voice stopped or went elsewhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createEyePace, expectedPosition, learnRhythm, provenOnward, wordUnits, PACE_AHEAD, PACE_QUIET_MS, PACE_STEP_MS, PACE_SURE_MS } from '../../../app/js/voice/follower/eye-pace.js';
import { scriptWords } from './script-fixture.js';

// alpha 0 … hotel. 7 | india 8 juliet 9 kilo 10 (paragraph end) | lima 11 … tango 19
const TEXT = 'alpha bravo charlie delta echo foxtrot golf hotel. india juliet kilo\n\nlima mike november oscar papa quebec romeo sierra tango';
const spoken = scriptWords(TEXT);
// 50 ms a unit: "echo" (5 units) lasts 250 ms; 50 ms between words, 400 ms after a sentence.
const RHYTHM = { msPerUnit: 50, gapMs: 50, pauseMs: 400 };

// A hypothesis of the script words from..to-1 said back to back from audio second s0 at the rhythm.
function said(from, to, s0) {
  const words = [];
  let at = s0;
  for (let p = from; p < to; p++) {
    const len = (wordUnits(spoken[p].norm) * RHYTHM.msPerUnit) / 1000;
    words.push({ norm: spoken[p].norm, start: at, end: at + len });
    at += len + RHYTHM.gapMs / 1000;
  }
  return words;
}

function paceWith(rhythm = RHYTHM) {
  const pace = createEyePace();
  Object.assign(pace.rhythm, rhythm);
  return pace;
}

test('the expected word is the last one whose expected start has come, pausing after a sentence', () => {
  // delta (3) ended at 0 ms: echo starts at 50 and lasts 250, foxtrot starts at 350 and lasts 400, golf starts at 800.
  const cases = [[0, 3], [49, 3], [50, 4], [349, 4], [350, 5], [799, 5], [800, 6]];
  for (const [t, want] of cases) assert.equal(expectedPosition(spoken, 3, 0, t, RHYTHM, 19), want, `at ${t} ms`);
  // After hotel. (7) the reader pauses 400 ms before india.
  assert.equal(expectedPosition(spoken, 7, 0, 399, RHYTHM, 19), 7);
  assert.equal(expectedPosition(spoken, 7, 0, 400, RHYTHM, 19), 8);
  assert.equal(expectedPosition(spoken, 3, 0, 1e6, RHYTHM, 5), 5, 'never past the limit');
});

test('a paragraph\'s first word is as far as the expected word goes until a word of that paragraph is heard', () => {
  // anchor (the last word heard), then where the expected word is long after: kilo (10) ends a paragraph, lima (11) opens one.
  const cases = [[9, 11], [10, 11], [11, 14], [8, 11]];
  for (const [anchor, want] of cases) assert.equal(expectedPosition(spoken, anchor, 0, 1e6, RHYTHM, 14), want, `from ${anchor}`);
});

// we 0 … day. 8 | the 9 council 10 met 11 on 12 monday 13
const OPENING = scriptWords('we sailed home at the end of the day.\n\nthe council met on monday');

test('into the next paragraph, common words alone do not carry the eye line past its first word', () => {
  // [the current word's spoken position, words heard from it in the script's order, how many show the voice there]
  const cases = [
    [9, 1, 0], // "the" alone: a reader who skipped the paragraph says it as often
    [9, 2, 2], // "the council"
    [7, 3, 2], // "the day." then "the": the paragraph before counts, the new one does not
    [4, 3, 3], // inside a paragraph common words count as they come
    [10, 2, 2], // past the paragraph's first word, as before
  ];
  for (const [to, k, want] of cases) assert.equal(provenOnward(OPENING, to, k), want, `${k} words from ${to}`);

  // The same through a result: the reader finished "day."; the intake took "down on" as words
  // off the script; the hypothesis ends on "the".
  const pace = paceWith();
  const heard = ['we', 'sailed', 'home', 'at', 'the', 'end', 'of', 'the', 'day', 'down', 'on', 'the'].map((norm, i) => ({ norm, start: i * 0.3, end: i * 0.3 + 0.25 }));
  pace.result({ t: 3700, final: false, audioEnd: 3.6, words: heard, ready: 11, from: 9, to: 9, spoken: OPENING });
  for (let t = 3700; t < 4200; t += 50) assert.equal(pace.at(9, t, 0, OPENING), 9, `at ${t} ms`);
  heard.push({ norm: 'council', start: 3.6, end: 3.9 });
  pace.result({ t: 4200, final: false, audioEnd: 4.1, words: heard, ready: 11, from: 9, to: 9, spoken: OPENING });
  let last = 9;
  for (let t = 4200; t < 4700; t += 50) last = pace.at(9, t, 0, OPENING);
  assert.equal(last, 11, 'with "council" heard the voice is past it');
});

test('the reader\'s rhythm is learned from finished words only, each once', () => {
  const rhythm = { msPerUnit: 100, gapMs: 100, pauseMs: 100 };
  const words = [
    { norm: 'ab', start: 0, end: 0.15 }, // 3 units in 150 ms
    { norm: 'cd', start: 0.2, end: 0.35 }, // 50 ms gap
    { norm: 'ef', start: 1.0, end: 1.15 }, // a 650 ms pause
    { norm: 'gh', start: 1.2, end: 1.3 }, // still being said: within 150 ms of the audio's end
  ];
  let to = -Infinity;
  for (let i = 0; i < 50; i++) to = learnRhythm(rhythm, words, 1.4, -Infinity);
  assert.ok(Math.abs(rhythm.msPerUnit - 50) < 2, `ms per unit ${rhythm.msPerUnit}`);
  assert.ok(Math.abs(rhythm.gapMs - 50) < 2, `gap ${rhythm.gapMs}`);
  assert.ok(Math.abs(rhythm.pauseMs - 650) < 5, `pause ${rhythm.pauseMs}`);
  const before = { ...rhythm };
  to = learnRhythm(rhythm, words, 1.4, 1.15);
  assert.deepEqual(rhythm, before, 'words already learned are not learned again');
  assert.equal(to, 1.15);
});

test('the eye line holds on the word being said and steps on at its expected end, at most two words past the current word', () => {
  const pace = paceWith();
  // Results every 200 ms; audio time = page time (no delay). alpha..delta ready, echo being said.
  const words = said(0, 5, 0);
  const echo = words[4];
  pace.result({ t: echo.start * 1000 + 100, final: false, audioEnd: echo.start + 0.1, words: words.slice(0, 5), ready: 4, from: 0, to: 4, spoken });
  const at = (t) => pace.at(4, t, 0, spoken);
  assert.equal(at(echo.start * 1000 + 100), 4, 'echo is being said: the current word');
  assert.equal(at(echo.end * 1000 + 40), 4, 'still before foxtrot\'s start');
  assert.equal(at(echo.end * 1000 + 60), 5, 'foxtrot started');
  // A later frame, still within the quiet time of the last result: at most PACE_AHEAD past the current word.
  assert.ok(at(echo.start * 1000 + 100 + PACE_QUIET_MS - 1) <= 4 + PACE_AHEAD);
});

test('the eye line goes more than one word past the last word heard only once that word has surely begun, and not while no result comes', () => {
  // A pace learned far faster than the voice: left to the expected times, it would run on.
  const FAST = { msPerUnit: 10, gapMs: 10, pauseMs: 50 };
  const words = said(0, 8, 0);
  const endOf = (p) => words[p].end * 1000;
  // [case, the results (t, how many words heard, how many of them ready), the last word heard]
  const cases = [
    ['results on time', [[endOf(3), 4, 4]], 3],
    ['a late engine: the result 700 ms after its audio', [[endOf(3) + 700, 4, 4]], 3],
    ['results that stop coming', [[endOf(2), 3, 3], [endOf(3) + 100, 4, 4]], 3],
    ['heard words past the ready ones that go on from the current word', [[endOf(5) + 100, 6, 4]], 5],
  ];
  for (const [name, results, lastHeard] of cases) {
    const pace = paceWith(FAST);
    let pos = 0;
    for (const [t, n, ready] of results) {
      pace.result({ t, final: false, audioEnd: words[n - 1].end, words: words.slice(0, n), ready, from: pos, to: ready, spoken });
      pos = ready;
    }
    const last = results.at(-1)[0];
    const most = (from, to) => {
      let m = -1;
      for (let t = from; t < to; t += 10) m = Math.max(m, pace.at(pos, t, 0, spoken));
      return m;
    };
    // The word heard last ended when its result came: nothing after it has begun PACE_SURE_MS before.
    assert.ok(most(last, last + PACE_SURE_MS) <= lastHeard + 1, `${name}: two past the last word heard too soon`);
    assert.ok(most(last + PACE_SURE_MS, last + PACE_QUIET_MS) <= pos + PACE_AHEAD, `${name}: more than ${PACE_AHEAD} past the current word`);
    assert.ok(most(last + PACE_QUIET_MS + 1, last + 3000) <= lastHeard + 1, `${name}: two past the last word heard with no result`);
  }
});

test('while the last word heard is still being said the eye line is on it, and on the next word once that is due', () => {
  const pace = paceWith();
  const words = said(0, 4, 0);
  const delta = words[3];
  // The result comes as delta (3) ends: alpha to delta are ready, echo (4) is the current word.
  pace.result({ t: delta.end * 1000, final: false, audioEnd: delta.end, words, ready: 4, from: 0, to: 4, spoken });
  const echoDue = delta.end * 1000 + RHYTHM.gapMs;
  assert.deepEqual([delta.end * 1000, echoDue - 10, echoDue + PACE_STEP_MS].map((t) => pace.at(4, t, 0, spoken)), [3, 3, 4]);
});

test('the eye line never shows a word the voice has not reached when the voice stops', () => {
  const cases = [
    // A final ends the utterance after golf (6): the current word is hotel (7), shown as such.
    ['after a final', (pace) => {
      const words = said(0, 7, 0);
      pace.result({ t: 2500, final: true, audioEnd: 2.4, words, ready: 7, from: 5, to: 7, spoken });
      return 7;
    }],
    // Interims stop coming: the expected times run no longer than the quiet time after the last one.
    ['with no result for a while', (pace) => {
      const words = said(0, 4, 0);
      pace.result({ t: words[3].end * 1000, final: false, audioEnd: words[3].end, words, ready: 3, from: 2, to: 3, spoken });
      return 3 + 1;
    }],
  ];
  for (const [name, run] of cases) {
    const pace = paceWith();
    const most = run(pace);
    let last = 0;
    for (let t = 0; t <= 10000; t += 50) last = Math.max(last, pace.at(most === 7 ? 7 : 3, 2500 + t, 0, spoken));
    assert.ok(last <= most, `${name}: shown ${last}, at most ${most}`);
  }
});

test('a hypothesis that goes on with other words than the script\'s next holds the eye line on the current word', () => {
  const pace = paceWith();
  // golf (6) read, then words of a later paragraph: the voice skipped.
  const words = [...said(0, 7, 0), ...said(14, 17, 2)];
  pace.result({ t: 2900, final: false, audioEnd: 2.9, words, ready: 7, from: 5, to: 7, spoken });
  for (let t = 2900; t < 5000; t += 50) assert.equal(pace.at(7, t, 0, spoken), 7, `at ${t} ms`);
});

test('once the pace shows the next word, a misheard stretch of three words holds it there and only a final takes it back', () => {
  const cases = [
    // the words after the ready ones, whether the result is a final, where the eye line is every 25 ms over the
    // next 500 ms (golf, two past echo, the last word heard, has surely begun 475 ms on)
    ['a misheard interim', ['zulu', 'yankee', 'xray'], false, Array(20).fill(5)],
    ['a final', ['zulu', 'yankee', 'xray'], true, Array(20).fill(4)],
    ['two words still unsettled at the end of an interim', ['zulu', 'yankee'], false, [...Array(19).fill(5), 6]],
  ];
  for (const [name, heardAfter, final, expected] of cases) {
    const pace = paceWith();
    const words = said(0, 5, 0);
    const echo = words[4];
    pace.result({ t: echo.start * 1000 + 100, final: false, audioEnd: echo.start + 0.1, words, ready: 4, from: 0, to: 4, spoken });
    assert.equal(pace.at(4, echo.end * 1000 + 60, 0, spoken), 5, 'foxtrot started');
    // The recogniser hears words that are not the script's next ones (nothing new ready).
    const misheard = [...words.slice(0, 4), ...heardAfter.map((norm, i) => ({ norm, start: echo.start + 0.1 * i, end: echo.start + 0.1 * (i + 1) }))];
    const t = echo.end * 1000 + 150;
    pace.result({ t, final, audioEnd: echo.end + 0.2, words: misheard, ready: 4, from: 4, to: 4, spoken });
    const seen = [];
    for (let dt = 0; dt < 500; dt += 25) seen.push(pace.at(4, t + dt, 0, spoken));
    assert.deepEqual(seen, expected, name);
  }
});

test('a jump or a step back puts the eye line on the current word', () => {
  for (const [from, to] of [[3, 15], [9, 2]]) {
    const pace = paceWith();
    const words = said(0, 4, 0);
    pace.result({ t: 1000, final: false, audioEnd: 1.0, words, ready: 4, from: 3, to: 4, spoken });
    pace.result({ t: 1200, final: false, audioEnd: 1.2, words, ready: 4, from, to, spoken });
    for (let t = 1200; t < 4000; t += 100) assert.equal(pace.at(to, t, 0, spoken), to, `${from} to ${to} at ${t} ms`);
  }
});

test('the shown word steps one at a time and the clock of the audio follows the engine\'s delay', () => {
  // A quick reader, so that all happens before the results could count as stopped.
  const pace = paceWith({ msPerUnit: 20, gapMs: 20, pauseMs: 400 });
  const words = said(0, 4, 0);
  // Results arrive 300 ms after the audio they cover: the word times are read 300 ms later too.
  const t0 = words[3].end * 1000 + 300;
  pace.result({ t: t0, final: false, audioEnd: words[3].end, words, ready: 4, from: 0, to: 4, spoken });
  const { gapMs, msPerUnit } = pace.rhythm;
  const echoDue = t0 + gapMs;
  const foxtrotDue = echoDue + wordUnits('echo') * msPerUnit + gapMs;
  const at = (t) => pace.at(4, t, 0, spoken);
  assert.equal(at(echoDue - 10), 3, 'delta, the last word heard, is the last one begun');
  const late = foxtrotDue + PACE_SURE_MS + 10;
  assert.ok(late + PACE_STEP_MS < t0 + PACE_QUIET_MS);
  assert.equal(at(late), 4, 'one step however late');
  assert.equal(at(late + 10), 4, 'one step in PACE_STEP_MS');
  assert.equal(at(late + PACE_STEP_MS), 5, 'foxtrot has surely begun');
});

test('through the intake: interims carry the eye line on from the last word heard as the reader talks, and a final holds it on the word after it', async () => {
  const { createFollower } = await import('../../../app/js/voice/follower/speech-follower.js');
  const { createTranscriptIntake, newTranscriptState } = await import('../../../app/js/voice/intake/transcript-intake.js');
  const { norm } = await import('../../../app/js/voice/words/normalize.js');
  for (const final of [false, true]) {
    const clock = { t: 1000000 };
    const f = createFollower({ now: () => clock.t });
    f.state.words = scriptWords(TEXT);
    f.scriptBuilt();
    const intake = createTranscriptIntake({
      follower: f, reader: { words: () => f.state.words, currentIdx: () => f.state.currentIdx }, norm, mode: () => 'instant', now: () => clock.t,
    });
    const said = 'alpha bravo charlie delta'.split(' ');
    const words = said.map((word, k) => ({ word, punctuated_word: word, start: 0.3 * k, end: 0.3 * k + 0.28, confidence: 1 }));
    const msg = { type: 'Results', is_final: final, start: 0, duration: 1.2, channel: { alternatives: [{ transcript: said.join(' '), confidence: 1, words }] } };
    intake.handleResult(msg, newTranscriptState());
    assert.equal(f.state.currentIdx, 4, 'echo is next');
    const shown = [];
    for (let k = 0; k < 5; k++) {
      shown.push(f.shownIdx());
      clock.t += 100;
    }
    if (final) assert.deepEqual(shown, [4, 4, 4, 4, 4], 'the voice stopped: the word after the last heard');
    // delta (3) ended 20 ms before the result: on it, then on echo once that is due, and no
    // further before foxtrot has surely begun.
    else assert.deepEqual(shown, [3, 4, 4, 4, 4], 'carried on from the last word heard');
    assert.equal(f.state.currentIdx, 4, 'the current word itself waits for the words heard');
  }
});

test('through the intake, in every tracking mode, a voice that hesitates for half a second has the eye line never two words ahead and at least as near as the current word', async () => {
  const { createFollower } = await import('../../../app/js/voice/follower/speech-follower.js');
  const { createTranscriptIntake, newTranscriptState } = await import('../../../app/js/voice/intake/transcript-intake.js');
  const { norm } = await import('../../../app/js/voice/words/normalize.js');
  const { spkPosAtOrAfter } = await import('../../../app/js/voice/words/matcher-words.js');
  const { pauseAfter } = await import('../../../app/js/voice/words/matcher-words.js');
  // The voice reads the script at the rhythm, pausing after a sentence and hesitating before
  // golf (6) and papa (15) for half a second; each result, every 150 ms, hears the audio up to 250 ms before it,
  // the word being said in it cut at the audio's end.
  const HESITATE = new Set([6, 15]);
  const voice = [];
  for (let p = 0, at = 0.5; p < spoken.length; p++) {
    if (HESITATE.has(p)) at += 0.5;
    const len = (wordUnits(spoken[p].norm) * RHYTHM.msPerUnit) / 1000;
    voice.push({ norm: spoken[p].norm, start: at, end: at + len });
    at += len + (pauseAfter(spoken, p) ? RHYTHM.pauseMs : RHYTHM.gapMs) / 1000;
  }
  const DELAY_MS = 250;
  for (const mode of ['thinking', 'quick', 'instant']) {
    const clock = { t: 0 };
    const f = createFollower({ now: () => clock.t });
    f.state.words = scriptWords(TEXT);
    f.scriptBuilt();
    const intake = createTranscriptIntake({
      follower: f, reader: { words: () => f.state.words, currentIdx: () => f.state.currentIdx }, norm, mode: () => mode, now: () => clock.t,
    });
    const ts = newTranscriptState();
    const end = voice.at(-1).end * 1000;
    const off = { eye: [], current: [] };
    for (let t = 0; t <= end; t += 50) {
      clock.t = t;
      const audioEnd = (t - DELAY_MS) / 1000;
      if (t % 150 === 0 && audioEnd > voice[0].start) {
        const heard = voice.filter((w) => w.start < audioEnd).map((w) => ({ ...w, end: Math.min(w.end, audioEnd) }));
        const words = heard.map((w) => ({ word: w.norm, punctuated_word: w.norm, start: w.start, end: w.end, confidence: 0.95 }));
        const msg = { type: 'Results', is_final: false, start: 0, duration: audioEnd, channel: { alternatives: [{ transcript: heard.map((w) => w.norm).join(' '), confidence: 0.95, words }] } };
        intake.handleResult(msg, ts);
      }
      const begun = voice.filter((w) => w.start * 1000 <= t).length - 1;
      if (begun < 0) continue;
      off.eye.push(spkPosAtOrAfter(f.paceIdx(), f.matcherIdx()) - begun);
      off.current.push(f.pos0() - begun);
    }
    const near = (list) => list.filter((d) => Math.abs(d) <= 1).length;
    assert.ok(Math.max(...off.eye) <= 1, `${mode}: the eye line ${Math.max(...off.eye)} words ahead`);
    assert.ok(near(off.eye) >= near(off.current), `${mode}: within one word ${near(off.eye)} samples for the eye line, ${near(off.current)} for the current word`);
  }
});

test('an interim\'s last word heard by its first sound holds the eye line on it for the reader\'s usual time for that word', () => {
  // echo (4, 250 ms at this rhythm) is heard 50 ms into it; the engine has every word taken (instant).
  const words = said(0, 5, 0);
  const echo = words[4];
  const cases = [
    // [case, echo's end in the hypothesis, the word shown 150 ms into echo]
    ['its first sound only', echo.start + 0.05, 4],
    ['the whole word', echo.end, 4],
  ];
  for (const [name, end, want] of cases) {
    const pace = paceWith();
    const heard = [...words.slice(0, 4), { ...echo, end }];
    pace.result({ t: (end + 0.05) * 1000, final: false, audioEnd: end + 0.05, words: heard, ready: 5, from: 4, to: 5, spoken });
    assert.equal(pace.at(5, echo.start * 1000 + 150, 0, spoken), want, name);
  }
});
