// A long paste and the open of a long script in the real program (test build, WebKitGTK), where
// users have them: a 350k-word paste into a new script (about 2 MB, under the paste and
// text-import cap) by a real Ctrl+V and by a paste event, the editor opened on such a script, and
// the reader opened on a 100k-word script in one paragraph. For each: the time until the whole
// text is in, the longest task meanwhile (the longest wait of a 10 ms interval timer started
// before: what a keystroke or a paint would have waited for; the web view has no long-task
// timing), the longest time the page took to answer the test control, asked every 50 ms from
// outside during the fill, and the longest wait of a real Shift key, pressed every 200 ms, for
// the page's key handler. The same actions on 1,000 words are the baselines measured in the
// same run. OV_TEST_BINARY picks another build's binary (a before/after pair). Never fails on
// figures.
//
//   scripts/with-desktop node bench/editor/desktop-large.mjs [paste words] [reader words] [--only=ctrl+v,paste,editor open,reader open]
import { execFile } from 'node:child_process';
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
const KEY_EVERY_MS = 200;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs in the page before the action: the interval timer whose longest wait is the longest task.
const PROBE = `
  const p = { longest: 0, last: performance.now(), t0: 0, done: null, timer: 0 };
  p.timer = setInterval(() => {
    const now = performance.now();
    p.longest = Math.max(p.longest, now - p.last);
    p.last = now;
  }, 10);
  // When each real Shift press reached the page (the system clock, which the bench shares).
  p.keys = [];
  document.addEventListener('keydown', (ev) => { if (ev.key === 'Shift') p.keys.push(Date.now()); }, true);
  window.__benchProbe = p;
  await new Promise((r) => setTimeout(r, 100));
  p.longest = 0;
  return true;`;

const xdotool = (...args) => new Promise((resolve, reject) => {
  execFile('xdotool', args, { timeout: 10_000 }, (err, out) => (err ? reject(err) : resolve(String(out))));
});

// Presses Shift for real every KEY_EVERY_MS until stop() and notes when each press was sent.
function pressKeys() {
  const sent = [];
  let on = true;
  const loop = (async () => {
    while (on) {
      sent.push(Date.now());
      await xdotool('key', 'shift');
      await sleep(KEY_EVERY_MS);
    }
  })();
  return { sent, stop: async () => { on = false; await loop; } };
}

// The editor opened on a new script, its area focused by a real click: the real Ctrl+V goes there.
async function clickIntoArea(app) {
  const w = await app.window('main');
  const r = await app.eval(`const r = document.getElementById('edArea').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
  await xdotool('mousemove', String(Math.round(w.x + r.x)), String(Math.round(w.y + r.y)), 'click', '1');
  await app.waitFor(() => app.eval(`return document.hasFocus() && document.activeElement.id === 'edArea'`));
}

// The first-start welcome keeps the keyboard while it is up: it is put away first.
const WELCOME_AWAY = `
  const later = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Finish later' && b.offsetParent);
  if (later) later.click();`;
const NEW_SCRIPT = `
  document.getElementById('newBtn').click();
  document.getElementById('edArea').focus();`;

// The window gets the keyboard by a real click, into the area of a new script closed again.
async function focusWindow(app) {
  await app.eval(`${NEW_SCRIPT}
    return true;`);
  await clickIntoArea(app);
  await app.eval(`(await import('/js/main.js')).editor.closeEditor(); return true`);
}

// Each action starts the fill and answers; `fillDone` says whether it has ended.
const ACTIONS = {
  'ctrl+v': {
    // The text goes on the clipboard by a copy, as a page may.
    prepare: `${WELCOME_AWAY}
      const t = document.createElement('textarea');
      t.style.cssText = 'position:fixed;top:0;left:0;width:10px;height:10px';
      t.value = window.__benchText;
      document.body.appendChild(t);
      t.focus();
      t.select();
      const copied = document.execCommand('copy');
      t.remove();
      ${NEW_SCRIPT}
      window.__benchPasted = false;
      document.getElementById('edArea').addEventListener('paste', () => { window.__benchPasted = true; }, true);
      return copied;`,
    focus: clickIntoArea,
    outside: () => xdotool('key', '--clearmodifiers', 'ctrl+v'),
    fillDone: `return window.__benchPasted && !document.getElementById('edArea').hasAttribute('aria-busy')`,
    words: `return (await import('/js/editor/editor-view.js')).countAreaWords(document.getElementById('edArea'))`,
  },
  paste: {
    prepare: `${WELCOME_AWAY}${NEW_SCRIPT}
      return true;`,
    focus: clickIntoArea,
    start: `
      const area = document.getElementById('edArea');
      const dt = new DataTransfer();
      dt.setData('text/plain', window.__benchText);
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));`,
    fillDone: `return !document.getElementById('edArea').hasAttribute('aria-busy')`,
    words: `return (await import('/js/editor/editor-view.js')).countAreaWords(document.getElementById('edArea'))`,
  },
  'editor open': {
    prepare: `${WELCOME_AWAY}
      return true;`,
    start: `
      const m = await import('/js/main.js');
      const rich = await import('/js/library/rich-text.js');
      m.editor.openEditor({ name: 'Long', rich: rich.textToHtml(window.__benchText) });`,
    fillDone: `return !document.getElementById('edArea').hasAttribute('aria-busy')`,
    words: `return (await import('/js/editor/editor-view.js')).countAreaWords(document.getElementById('edArea'))`,
  },
  'reader open': {
    prepare: `${WELCOME_AWAY}
      return true;`,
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
    if (!(await app.eval(action.prepare))) throw new Error(`${how}: could not prepare`);
    await (action.focus || focusWindow)(app);
    await sleep(500);
    await app.eval(PROBE);
    const t0 = performance.now();
    const keys = pressKeys();
    if (action.outside) await action.outside();
    else {
      // The action is started in a task of its own, so the control's answer does not wait for it.
      await app.eval(`
        const p = window.__benchProbe;
        setTimeout(async () => { p.t0 = performance.now(); ${action.start} }, 0);
        return true;`);
    }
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
    await keys.stop();
    await app.waitFor(() => app.eval(`return window.__benchProbe.keys.length >= ${keys.sent.length}`), { timeout: 30_000 }).catch(() => {});
    const { task, handled } = await app.eval('const p = window.__benchProbe; clearInterval(p.timer); return { task: p.longest, handled: p.keys }');
    const key = Math.max(...keys.sent.map((at, i) => (handled[i] ?? NaN) - at));
    const words = await app.eval(action.words);
    return { n, how, paragraph, fillMs, task, answer, key, words };
  } finally {
    await app.quit();
  }
}

const f = (x) => (Number.isFinite(x) ? Math.round(x).toString() : '—');

const CASES = [
  [SMALL, 'ctrl+v', 100], [PASTE_WORDS, 'ctrl+v', 100], [SMALL, 'paste', 100], [PASTE_WORDS, 'paste', 100], [SMALL, 'editor open', 100], [PASTE_WORDS, 'editor open', 100],
  [SMALL, 'reader open', 0], [READER_WORDS, 'reader open', 0],
];
const rows = [];
for (const [n, how, paragraph] of CASES.filter(([, how]) => !ONLY || ONLY.includes(how))) {
  const r = await measure(n, how, paragraph);
  rows.push(r);
  console.log(`${how}, ${n} words: all in ${f(r.fillMs)} ms, longest task ${f(r.task)} ms, longest answer ${f(r.answer)} ms, longest key wait ${f(r.key)} ms`);
}
console.log('a long paste and open in the real program (test build, WebKitGTK, ms)');
console.log('how          words    paragraphs  all in   longest task  longest answer  longest key wait  words in');
for (const r of rows) {
  console.log([
    r.how.padEnd(12), String(r.n).padEnd(8), (r.paragraph ? `of ${r.paragraph}` : 'one').padEnd(11), f(r.fillMs).padEnd(8),
    f(r.task).padEnd(13), f(r.answer).padEnd(15), f(r.key).padEnd(17), r.words,
  ].join(' '));
}
for (const how of new Set(rows.map((r) => r.how))) {
  const [base, large] = rows.filter((r) => r.how === how);
  if (!large) continue;
  console.log(`${how}, ${large.n} against ${base.n} words: longest task ${(large.task / Math.max(1, base.task)).toFixed(1)}x, ` +
    `all in ${(large.fillMs / Math.max(1, base.fillMs)).toFixed(1)}x`);
}
console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
