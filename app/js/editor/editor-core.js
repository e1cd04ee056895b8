// The editor's rules that need no page: its messages, the word-count line, the
// sample script and starter templates, the downloaded copy, where a live edit puts
// the reader's cue, and the counting that keeps typing in a long script cheap.

const READING_WPM = 140;

export const MSG_NO_WORDS = 'Add some script text before saving.';
export const MSG_REFUSED = 'Not saved: this browser refused to store the script (its storage is full or blocked).';
export const MSG_BLOCKED = 'Not saved: this browser is not letting Orlavoce store anything.';
export const MSG_DRAFT_KEPT = ' Your draft is still here — download a copy, free some space and press Save again, or keep it for this session only.';
export const MSG_KEPT_SESSION = 'Kept for this session only — this browser is not saving scripts. Download a copy before closing.';
export const MSG_DEMO_FAILED = 'Could not add the demo script: ';
export const MSG_DISCARD = 'Discard the changes to this script?';

const TITLE_LIVE = 'Edit live script';
const TITLE_EDIT = 'Edit script';
const TITLE_NEW = 'New script';

export function editorTitle(item, live) {
  if (live) return TITLE_LIVE;
  return item ? TITLE_EDIT : TITLE_NEW;
}

export function saveFailureText(storeWorks) {
  return (storeWorks ? MSG_REFUSED : MSG_BLOCKED) + MSG_DRAFT_KEPT;
}

function readingMinutes(words) {
  return Math.max(1, Math.ceil(words / READING_WPM));
}

export function countLine(words) {
  const noun = words === 1 ? 'word' : 'words';
  // Nothing written yet takes no time to read.
  if (!words) return `${words} ${noun}`;
  return `${words} ${noun} · about ${readingMinutes(words)} min at ${READING_WPM} wpm`;
}

// Counts runs of non-space characters over text arriving in pieces (one per text
// node), so a word split across formatting (un<b>believ</b>able) counts once; a
// block boundary or line break ends the word in progress.
export function createWordTally() {
  let count = 0;
  let inWord = false;
  const SPACE = /\s/;
  return {
    text(s) {
      const str = String(s);
      if (!str) return;
      let i = 0;
      const n = str.length;
      // A run that continues the previous piece's word is not a new word.
      if (inWord) {
        while (i < n && !SPACE.test(str[i])) i++;
        if (i === n) return;
        inWord = false;
      }
      const runs = str.slice(i).match(/\S+/g);
      if (runs) count += runs.length;
      inWord = !SPACE.test(str[n - 1]);
    },
    gap() {
      inWord = false;
    },
    get count() {
      return count;
    },
  };
}

// Calls fn once input has paused for wait ms, and at least every maxWait ms while it
// keeps coming, so a long script is not re-counted on every keystroke yet the line
// never falls far behind.
export function createDebounced(fn, { wait, maxWait, setTimeout: setT, clearTimeout: clearT, now }) {
  let timer = null;
  let firstAt = null;
  const fire = () => {
    timer = null;
    firstAt = null;
    fn();
  };
  return {
    schedule() {
      const t = now();
      if (firstAt === null) firstAt = t;
      if (timer !== null) clearT(timer);
      const delay = Math.max(0, Math.min(wait, firstAt + maxWait - t));
      timer = setT(fire, delay);
    },
    flush() {
      if (timer === null) return;
      clearT(timer);
      fire();
    },
    cancel() {
      if (timer !== null) clearT(timer);
      timer = null;
      firstAt = null;
    },
    get pending() {
      return timer !== null;
    },
  };
}

// The file name of a downloaded copy: ASCII letters, digits, "_", "-" and blanks only.
export function copyFileName(name) {
  const kept = String(name == null ? '' : name).replace(/[^A-Za-z0-9_\- ]/g, '').trim();
  return (kept || 'script') + '.html';
}

export function copyFileHtml(name, rich) {
  const title = String(name == null ? '' : name).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  return `<!doctype html><meta charset="utf-8"><title>${title}</title>\n${rich == null ? '' : rich}`;
}

// Where the cue goes after a live edit. The place is found by the words around it,
// not by its index, since words added or removed before it would move the cue. A
// finished read whose edit added spoken words after the place waits on the first.
export function liveEditCue({ oldWords, oldIndex, finished, newWords, spokenIdx, reanchorIndex, spkPosAtOrAfter }) {
  const place = reanchorIndex(oldWords, oldIndex, newWords);
  if (finished) {
    const pos = spkPosAtOrAfter(place + 1, spokenIdx);
    if (pos < spokenIdx.length) return { index: spokenIdx[pos], finished: false };
  }
  return { index: place, finished: Boolean(finished) };
}

export const DEMO_SCRIPT = Object.freeze({
  name: 'Demo — how voice tracking works',
  text: [
    'Welcome to the demo. As you read these words aloud, the text follows your voice. '
      + 'There is no fixed scroll speed to keep up with: the highlighted word moves when you do. '
      + 'Speak clearly and it keeps pace, whether you go quickly or slowly.',
    'Try skipping ahead. Jump to a later sentence and read a longer phrase from it, '
      + 'and the prompter finds the new section and carries on from there.',
    'You can also scroll either window by hand. When you let go, the prompter '
      + 're-anchors on the line at the reading mark and listens from that point.',
    'Now read at a natural pace, pause when you like, and keep going to the end. '
      + 'When you reach the last word, you have seen everything voice tracking needs from you.',
  ].join('\n\n'),
});

function templateText(sections) {
  return sections.map(([heading, prompt]) => `${heading}\n${prompt}`).join('\n\n');
}

export const STARTER_TEMPLATES = Object.freeze({
  lesson: Object.freeze({
    name: 'A lesson worth sharing',
    text: templateText([
      ['Start with a question', 'Ask the question your lesson answers, so everyone knows why it matters.'],
      ['Explain the idea', 'Say the idea in plain words, then give one clear example.'],
      ['Make it practical', 'Show how to use it today. One small step is enough.'],
      ['Bring it home', 'Sum up the answer to your opening question in a sentence or two.'],
    ]),
  }),
  video: Object.freeze({
    name: 'A short story',
    text: templateText([
      ['The opening', 'Grab attention in the first few seconds: a moment, a problem or a surprise.'],
      ['The story', 'Tell what happened, one step at a time, and keep it short.'],
      ['The takeaway', 'Leave the viewer with one thing to remember or do.'],
    ]),
  }),
  talk: Object.freeze({
    name: 'My next presentation',
    text: templateText([
      ['Welcome', 'Greet the audience and tell them what they will get from the next few minutes.'],
      ['The big idea', 'State your main point in one sentence, then explain why it matters.'],
      ['Three things to remember', 'Give three short points, each with an example.'],
      ['Thank you', 'Thank the audience and tell them where to find out more.'],
    ]),
  }),
});

export function starterTemplate(key) {
  return Object.prototype.hasOwnProperty.call(STARTER_TEMPLATES, key) ? STARTER_TEMPLATES[key] : null;
}
