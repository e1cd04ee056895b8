// A long paste and the open of a long script in the real program (test build, WebKitGTK), where
// users have them: a 350k-word paste into a new script (about 2 MB, under the paste and
// text-import cap), the editor opened on such a script, and the reader opened on a 100k-word
// script in one paragraph. For each: the time until the whole text is in, the longest task
// meanwhile (the longest wait of a 10 ms interval timer started before: what a keystroke or a
// paint would have waited for; the web view has no long-task timing), and the longest time the
// page took to answer the test control, asked every 50 ms from outside during the fill. A
// 1,000-word paste and a 1,000-word open are the baselines measured in the same run.
// OV_TEST_BINARY picks another build's binary (a before/after pair). Never fails on figures.
//
//   scripts/with-desktop node bench/editor/desktop-large.mjs [paste words] [reader words] [--only=paste,editor open,reader open]
import os from 'node:os';
import { launchApp } from '../../tests/desktop/lib/app.mjs';
import { scriptText } from './script-text.mjs';

const numbers = process.argv.slice(2).filter((a) => /^\d+$/.test(a)).map(Number);
const PASTE_WORDS = numbers[0] || 350000;
const READER_WORDS = numbers[1] || 100000;
const SMALL = 1000;
// --only=paste,reader open: just those actions (each with its baseline).
const onlyArg = process.argv.find((a) => a.startsWith('--only='));
const ONLY = onlyArg ? onlyArg.slice('--only='.length).split(',') : null;
// How long one fill may take before it is given up (the page still filling).
const FILL_DEADLINE_MS = 300_000;
const ASK_EVERY_MS = 50;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs in the page before the action: the interval timer whose longest wait is the longest task.
const PROBE = `
  const p = { longest: 0, last: performance.now(), t0: 0, done: null, timer: 0 };
  p.timer = setInterval(() => {
    const now = performance.now();
    p.longest = Math.max(p.longest, now - p.last);
    p.last = now;
  }, 10);
  window.__benchProbe = p;
  await new Promise((r) => setTimeout(r, 100));
  p.longest = 0;
  return true;`;

// Each action starts the fill and answers; `fillDone` says whether it has ended.
const ACTIONS = {
  paste: {
    prepare: `
      document.getElementById('newBtn').click();
      document.getElementById('edArea').focus();
      return true;`,
    start: `
      const area = document.getElementById('edArea');
      const dt = new DataTransfer();
      dt.setData('text/plain', window.__benchText);
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));`,
    fillDone: `return !document.getElementById('edArea').hasAttribute('aria-busy')`,
    words: `return (await import('/js/editor/editor-view.js')).countAreaWords(document.getElementById('edArea'))`,
  },
  'editor open': {
    prepare: 'return true',
    start: `
      const m = await import('/js/main.js');
      const rich = await import('/js/library/rich-text.js');
      m.editor.openEditor({ name: 'Long', rich: rich.textToHtml(window.__benchText) });`,
    fillDone: `return !document.getElementById('edArea').hasAttribute('aria-busy')`,
    words: `return (await import('/js/editor/editor-view.js')).countAreaWords(document.getElementById('edArea'))`,
  },
  'reader open': {
    prepare: 'return true',
    start: `
      const t = await import('/js/reader/transport-view.js');
      t.openReaderFor({ id: 'bench-long', name: 'Long', text: window.__benchText });`,
    fillDone: `
      const sv = await import('/js/reader/script-view.js');
      return sv.currentScript().words.length > 0 && sv.builtWords() >= sv.currentScript().words.length`,
    words: `return document.querySelectorAll('#previewText .w[data-i]').length`,
  },
};

async function measure(n, how, paragraph) {
  const app = await launchApp();
  try {
    await app.ready('main');
    await app.waitFor(() => app.eval(`return !!document.getElementById('edStatus')`));
    const text = scriptText(n, paragraph);
    await app.eval(`window.__benchText = ${JSON.stringify(text)}; return true`, 'main', { deadline: 120_000 });
    const action = ACTIONS[how];
    await app.eval(action.prepare);
    await sleep(500);
    await app.eval(PROBE);
    const t0 = performance.now();
    // The action is started in a task of its own, so the control's answer does not wait for it.
    await app.eval(`
      const p = window.__benchProbe;
      setTimeout(async () => { p.t0 = performance.now(); ${action.start} }, 0);
      return true;`);
    let answer = 0;
    let fillMs = NaN;
    while (performance.now() - t0 < FILL_DEADLINE_MS) {
      const asked = performance.now();
      const done = await app.eval(action.fillDone, 'main', { deadline: FILL_DEADLINE_MS });
      answer = Math.max(answer, performance.now() - asked);
      if (done) {
        fillMs = performance.now() - t0;
        break;
      }
      await sleep(ASK_EVERY_MS);
    }
    // A frame after the fill, so its layout is in the figures.
    await app.eval('await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))); return true');
    const task = await app.eval('const p = window.__benchProbe; clearInterval(p.timer); return p.longest');
    const words = await app.eval(action.words);
    return { n, how, paragraph, fillMs, task, answer, words };
  } finally {
    await app.quit();
  }
}

const f = (x) => (Number.isFinite(x) ? Math.round(x).toString() : '—');

const CASES = [
  [SMALL, 'paste', 100], [PASTE_WORDS, 'paste', 100], [SMALL, 'editor open', 100], [PASTE_WORDS, 'editor open', 100],
  [SMALL, 'reader open', 0], [READER_WORDS, 'reader open', 0],
];
const rows = [];
for (const [n, how, paragraph] of CASES.filter(([, how]) => !ONLY || ONLY.includes(how))) {
  const r = await measure(n, how, paragraph);
  rows.push(r);
  console.log(`${how}, ${n} words: all in ${f(r.fillMs)} ms, longest task ${f(r.task)} ms, longest answer ${f(r.answer)} ms`);
}
console.log('a long paste and open in the real program (test build, WebKitGTK, ms)');
console.log('how          words    paragraphs  all in   longest task  longest answer  words in');
for (const r of rows) {
  console.log([
    r.how.padEnd(12), String(r.n).padEnd(8), (r.paragraph ? `of ${r.paragraph}` : 'one').padEnd(11), f(r.fillMs).padEnd(8),
    f(r.task).padEnd(13), f(r.answer).padEnd(15), r.words,
  ].join(' '));
}
for (const how of new Set(rows.map((r) => r.how))) {
  const [base, large] = rows.filter((r) => r.how === how);
  if (!large) continue;
  console.log(`${how}, ${large.n} against ${base.n} words: longest task ${(large.task / Math.max(1, base.task)).toFixed(1)}x, ` +
    `all in ${(large.fillMs / Math.max(1, base.fillMs)).toFixed(1)}x`);
}
console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
