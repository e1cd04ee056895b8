// The library's Import in the real program with the real file chooser, driven by real keys
// through the X server: a file chosen by typing its path after Ctrl+L is imported, and the
// toolkit reports no critical error on the way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const CHOOSER_TITLE = 'Select Files';

let app;
let work;
before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-file-chooser-'));
  // No OV_TEST_FILE_CHOOSER: the page's file input opens the real chooser.
  app = await launchApp({});
  await app.ready('main');
  await app.waitFor(() => app.eval(`return !!document.getElementById('uploadBtn')`));
});
after(async () => {
  await app?.quit();
  fs.rmSync(work, { recursive: true, force: true });
});

// The chooser's window once it is shown and has the keyboard, so the keys that follow reach it.
const shownChooser = () => {
  try { return xdotool('search', '--onlyvisible', '--name', `^${CHOOSER_TITLE}$`).split('\n')[0]; } catch { return null; }
};
const activeWindow = () => {
  try { return xdotool('getactivewindow'); } catch { return null; }
};
async function openChooser() {
  await app.eval(`document.getElementById('note').textContent = ''; document.getElementById('uploadBtn').click(); return true;`);
  return app.waitFor(() => {
    const shown = shownChooser();
    return shown && activeWindow() === shown ? shown : null;
  });
}

// Return until the chooser is gone: while the path is being typed the entry lists what it
// completes to, and a Return then first closes that list.
async function pressReturnUntilClosed(chooser) {
  await app.waitFor(() => {
    if (shownChooser() !== chooser) return true;
    if (activeWindow() === chooser) xdotool('key', '--clearmodifiers', 'Return');
    return false;
  }, { interval: 700 });
}

// Each chooser makes its location entry anew, and the release of Ctrl+L reaching it before it
// had a window was a matter of timing: two imports, so a fault shows on one of them.
test('a text file chosen by Ctrl+L, its path and Return is imported, with no critical error from the toolkit', async () => {
  for (const name of ['Welcome', 'Closing']) {
    const file = path.join(work, `${name}.txt`);
    fs.writeFileSync(file, `${name} everyone, and thank you.\n`);
    const chooser = await openChooser();
    xdotool('key', '--clearmodifiers', 'ctrl+l');
    xdotool('type', '--delay', '15', file);
    await pressReturnUntilClosed(chooser);
    const note = await app.waitFor(async () => {
      const t = await app.eval(`return document.getElementById('note').textContent`);
      return /^Added|Could not/.test(t) ? t.trim() : null;
    });
    assert.equal(note, 'Added 1 script.', name);
  }
  const names = await app.eval(`const m = await import('/js/main.js'); return m.lib.library.map((i) => i.name).sort();`);
  assert.deepEqual(names.filter((n) => n === 'Welcome' || n === 'Closing'), ['Closing', 'Welcome']);
  assert.doesNotMatch(app.stderr, /Gtk-CRITICAL/);
});
