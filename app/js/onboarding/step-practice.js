// Step 7: the practice read. The card counts 30 seconds of reading from when listening starts,
// shows how far the reader got and ends early once the script is read to its last words.
import { el } from '../dom/el.js';
import { clock } from './onboarding-record.js';
import { PRACTICE_SECONDS, TEXT } from './onboarding-texts.js';
import { command, diag, next, onCleanup, stillOn } from './onboarding-run.js';
import { stepCard } from './onboarding-cards.js';
import { quiet } from './onboarding-layers.js';
import { keepDialogsInView } from './overlay-aside.js';
import { createPracticeCount, practicePoll } from './practice-progress.js';
import { ensurePracticeScript } from './practice-script.js';
import { messageLine, rich, say } from './rich-text.js';
import { byId, keepsAbove, listening, press, readerWords, sessionOpen, wait } from './workspace-controls.js';

const POLL_MS = 250;

// The practice script open in the prompter, or an error saying why not.
function openForReading(run) {
  return ensurePracticeScript(run).then((row) => {
    if (row === 'draft') throw new Error(TEXT.draftTitle + ' Save or close it first.');
    if (sessionOpen()) return;
    press('startBtn');
    return wait(1200).then(() => {
      if (!sessionOpen()) throw new Error('the practice script did not open — is it selected in the library?');
    });
  });
}

function stopTimer(read) {
  if (read.timer) clearInterval(read.timer);
  read.timer = null;
}

function endRead(run, read, text) {
  stopTimer(read);
  read.state = 'ended';
  say(read.msg, text, true);
  diag(run, 'practice-finished');
  // The card stays below the overlay window, which covers the middle of the workspace.
  if (listening()) press('goBtn');
  read.primary.disabled = false;
  read.primary.textContent = 'Finish setup';
  // Read to its end: there is no practice left to skip.
  const skip = byId('kv-ob-skip');
  if (skip) skip.remove();
}

// The workspace's status line lies under the card at the bottom: a failure it shows while the
// read waits (no microphone, no voice service) is said in the card as well.
function sayWorkspaceFailure(read) {
  const note = byId('note');
  const text = note && !note.hidden && note.classList.contains('bad') ? note.textContent.trim() : '';
  if (read.msg.textContent !== text) say(read.msg, text, false);
}

function poll(run, read, count) {
  const label = byId('micLabel') ? byId('micLabel').textContent : '';
  const p = practicePoll(count, { now: Date.now(), listening: listening(), words: readerWords(), label });
  if (!p) {
    sayWorkspaceFailure(read);
    return;
  }
  read.time.textContent = p.time;
  read.prog.textContent = p.prog;
  if (p.end) endRead(run, read, p.end);
}

function startRead(run, read) {
  if (!listening()) press('goBtn');
  // The 30 seconds are reading time: they start once listening has started, not while the
  // voice notice (or a slow start) still holds it back.
  const count = createPracticeCount(PRACTICE_SECONDS);
  read.state = 'running';
  read.primary.disabled = false;
  read.primary.textContent = 'Done';
  read.timer = setInterval(() => poll(run, read, count), POLL_MS);
}

function onPrimary(run, i, read) {
  if (read.state !== 'idle') {
    next(run);
    return;
  }
  read.state = 'starting';
  read.primary.disabled = true;
  read.primary.textContent = 'Starting…';
  openForReading(run).then(() => {
    if (stillOn(run, i)) startRead(run, read);
  }, (e) => {
    if (!stillOn(run, i)) return;
    read.state = 'failed';
    say(read.msg, '', false);
    read.msg.textContent = 'Could not start: ' + String((e && e.message) || e);
    read.primary.disabled = false;
    read.primary.textContent = 'Done';
  });
}

// The practice script is read in the overlay window: it stays in front while the step is up,
// where a click in the workspace (Restart, Start reading) would raise the workspace over it,
// and has the user's own "Keep above other windows" again once the step ends.
function keepReaderInFront(run) {
  command('overlay_set_always_on_top', { onTop: true });
  onCleanup(run, () => command('overlay_set_always_on_top', { onTop: keepsAbove() }));
}

export function stepPractice(run, i) {
  const read = {
    state: 'idle', // idle, starting, running, ended, failed
    timer: null,
    time: el('div', { id: 'kv-ob-time', text: clock(PRACTICE_SECONDS) }),
    prog: el('div', { id: 'kv-ob-prog', text: 'Waiting to start' }),
    msg: messageLine(),
    primary: null,
  };
  read.primary = stepCard(run, 'Read this out loud.', [
    rich('p', 'The practice script is in the prompter window. Press <b>Start reading</b>, read it in your own voice, and watch it follow. '),
    read.time, read.prog, read.msg,
  ], { next: 'Start reading', skip: 'Skip practice', onNext: () => onPrimary(run, i, read) });
  // The card sits at the bottom from the start: centred, it lies under the overlay window.
  quiet(run.layers, true);
  onCleanup(run, () => stopTimer(read));
  keepReaderInFront(run);
  keepDialogsInView(run);
}
