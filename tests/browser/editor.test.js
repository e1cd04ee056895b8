// The script editor in Chromium: writing and saving through the library store, the
// discard prompt, refused writes, hostile pastes, the sample and the templates, a
// live edit of the script being read, and long pastes and scripts, which go in a part at a time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { openPage } from './lib/browser.mjs';
import { distinctWords, currentWord } from './reader/helpers.mjs';
import { workspace as sharedWorkspace } from './lib/workspace.mjs';

let server;
let browser;

before(async () => {
  ({ browser, server } = await startBrowserAndServer());
});

after(() => stopBrowserAndServer(browser, server));

// The page's own modules, reached by their URLs (the same instances the page runs).
const workspace = () =>
  sharedWorkspace(browser, server, { modules: { M: '/js/main.js', RS: '/js/reader/run-state.js', SV: '/js/reader/script-view.js' } });

// The count waits for a pause in typing; the page clock is paused, so run it on.
const settleCount = (page) => page.clock.runFor(700);

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('kv_library') || '[]'));
const listed = (page) => page.evaluate(() => window.M.lib.library.map((i) => ({ name: i.name, rich: i.rich, text: i.text, count: i.count, unsaved: Boolean(i._unsaved) })));
const modalOpen = (page) => page.evaluate(() => !document.getElementById('editorModal').hidden);

// Makes every later write of local storage throw, as a full or blocked store does.
const refuseWrites = (page) => page.evaluate(() => {
  Storage.prototype.setItem = function refuse() { throw new DOMException('full', 'QuotaExceededError'); };
});

async function writeNew(page, name, text) {
  await page.click('#newBtn');
  await page.fill('#edName', name);
  await page.click('#edArea');
  await page.keyboard.type(text);
}

test('a new script is written, saved, listed and stored; an edit saves it as rich text', async () => {
  const { context, page, errors } = await workspace();
  await writeNew(page, 'First talk', 'Hello there everyone');
  assert.equal(await page.textContent('#edTitle'), 'New script');
  await settleCount(page);
  assert.equal(await page.textContent('#edCount'), '3 words · about 1 min at 140 wpm');
  assert.equal(await page.evaluate(() => document.getElementById('libraryView').inert), true, 'the page behind is inert');

  await page.click('#edSave');
  assert.equal(await modalOpen(page), false);
  assert.equal(await page.evaluate(() => document.getElementById('libraryView').inert), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'newBtn', 'focus back on the new-script button');
  let list = await listed(page);
  assert.equal(list.length, 1);
  assert.equal(list[0].name, 'First talk');
  assert.equal(list[0].count, 3);
  assert.equal(await page.evaluate(() => window.M.lib.library[0].name), 'First talk');
  assert.equal(await page.evaluate(() => window.M.lib.selectedId === window.M.lib.library[0].id), true, 'selected');
  assert.deepEqual((await stored(page)).map((s) => s.name), ['First talk']);
  assert.match(await page.textContent('#scriptList'), /First talk/, 'drawn in the library');

  // Edited from its row's menu: the focus comes back to that menu.
  const id = await page.evaluate(() => window.M.lib.library[0].id);
  await page.click(`[data-focus-key="menu:${id}"]`);
  await page.click(`details:has([data-focus-key="menu:${id}"]) button:text-is("Edit script")`);
  assert.equal(await page.textContent('#edTitle'), 'Edit script');
  await page.fill('#edName', 'First talk, renamed');
  await page.click('#edSave');
  assert.match(await page.textContent('#scriptList'), /First talk, renamed/);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.focusKey), `menu:${id}`);

  // A plain-text script opened from the library and saved becomes rich text.
  await page.evaluate(() => window.M.lib.addToLibrary({ name: 'Plain one', text: 'alpha < beta & gamma' }, false));
  assert.equal(await page.evaluate(() => window.M.editor.openEditor(987654)), false, 'an unknown id opens nothing');
  assert.equal(await modalOpen(page), false);
  // The library view refers to its rows by id.
  await page.evaluate(() => window.M.editor.openEditor(window.M.lib.library[1].id));
  assert.equal(await page.textContent('#edTitle'), 'Edit script');
  assert.equal(await page.inputValue('#edName'), 'Plain one');
  assert.equal(await page.textContent('#edArea'), 'alpha < beta & gamma');
  await page.keyboard.press('End');
  await page.keyboard.type(' delta');
  await page.click('#edSave');
  list = await listed(page);
  assert.equal(list[1].text, undefined, 'the plain text is gone');
  assert.equal(list[1].rich, '<p>alpha &lt; beta &amp; gamma delta</p>');
  assert.equal(list[1].count, 6);
  const saved = (await stored(page)).find((s) => s.name === 'Plain one');
  assert.equal(saved.rich, list[1].rich);
  assert.equal('text' in saved, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('saving without words keeps the editor open and adds nothing; a long name is cut to 100', async () => {
  const { context, page, errors } = await workspace();
  await page.click('#newBtn');
  await page.fill('#edName', 'Nothing yet');
  await page.click('#edSave');
  assert.equal(await modalOpen(page), true);
  assert.equal(await page.isVisible('#edStatus'), true);
  assert.equal(await page.textContent('#edStatus p'), 'Add some script text before saving.');
  assert.equal(await page.isVisible('#edStatus button'), false, 'no download or keep buttons');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'edArea');
  assert.equal((await listed(page)).length, 0);

  await page.evaluate(() => { document.getElementById('edName').value = 'n'.repeat(150); });
  await page.keyboard.type('words at last');
  await page.click('#edSave');
  const list = await listed(page);
  assert.equal(list.length, 1);
  assert.equal(list[0].name, 'n'.repeat(100));
  assert.deepEqual(errors, []);
  await context.close();
});

test('cancel with changes asks before discarding; without changes it just closes', async () => {
  const { context, page, errors } = await workspace();
  await page.click('#newBtn');
  await page.click('#edCancel');
  assert.equal(await modalOpen(page), false, 'an untouched editor closes at once');

  await writeNew(page, 'Draft', 'words I would hate to lose');
  const ways = [
    ['Cancel', () => page.click('#edCancel')],
    ['Escape', () => page.keyboard.press('Escape')],
    ['backdrop', () => page.evaluate(() => document.getElementById('editorModal').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })))],
  ];
  for (const [label, act] of ways) {
    await act();
    assert.equal(await modalOpen(page), true, label + ' keeps the editor open');
    assert.equal(await page.isVisible('#edDiscard'), true, label + ' asks');
    assert.equal(await page.textContent('#edDiscard p'), 'Discard the changes to this script?');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep editing');
    await page.click('#edDiscard >> text="Keep editing"');
    assert.equal(await page.isVisible('#edDiscard'), false);
    assert.equal(await page.textContent('#edArea'), 'words I would hate to lose', label + ': the draft is intact');
  }
  // Escape on the prompt itself means keep editing.
  await page.click('#edCancel');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#edDiscard'), false);
  assert.equal(await modalOpen(page), true);

  await page.click('#edCancel');
  await page.click('#edDiscard >> text="Discard changes"');
  assert.equal(await modalOpen(page), false);
  assert.equal((await listed(page)).length, 0, 'nothing saved');

  // An edit of a saved script that changes only the name asks too.
  await page.evaluate(() => window.M.lib.addToLibrary({ name: 'Kept', text: 'one two' }, false));
  await page.evaluate(() => window.M.editor.openEditor(window.M.lib.library[0]));
  await page.keyboard.press('Escape');
  assert.equal(await modalOpen(page), false, 'unchanged: Escape closes');
  await page.evaluate(() => window.M.editor.openEditor(window.M.lib.library[0]));
  await page.fill('#edName', 'Kept renamed');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#edDiscard'), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Tab and Shift-Tab stay inside the editor', async () => {
  const { context, page, errors } = await workspace();
  await page.click('#newBtn');
  await page.focus('#edSave');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'edName', 'from the last to the first');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'edSave', 'and back');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a refused write keeps the editor open with the draft and two ways out', async () => {
  const { context, page, errors } = await workspace();
  await page.evaluate(() => window.M.lib.addToLibrary({ name: 'Old name', text: 'old words here' }, false));
  await refuseWrites(page);

  // An edit: refused, rolled back, told.
  await page.evaluate(() => window.M.editor.openEditor(window.M.lib.library[0]));
  await page.fill('#edName', 'New name');
  await page.click('#edSave');
  assert.equal(await modalOpen(page), true);
  assert.equal(await page.textContent('#edStatus p'),
    'Not saved: this browser refused to store the script (its storage is full or blocked). Your draft is still here — download a copy, free some space and press Save again, or keep it for this session only.');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Download a copy');
  let list = await listed(page);
  assert.equal(list[0].name, 'Old name', 'rolled back');
  assert.equal(list[0].text, 'old words here');

  // Download a copy: an HTML file named from the script.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#edStatus >> text="Download a copy"')]);
  assert.equal(download.suggestedFilename(), 'New name.html');

  await page.click('#edStatus >> text="Keep for this session only"');
  assert.equal(await modalOpen(page), false);
  list = await listed(page);
  assert.equal(list[0].name, 'New name');
  assert.equal(list[0].unsaved, true);
  assert.equal(await page.textContent('#note'), 'Kept for this session only — this browser is not saving scripts. Download a copy before closing.');
  assert.equal(await page.evaluate(() => document.getElementById('note').classList.contains('bad')), true);

  // A new script: refused, then kept for the session and selected.
  await writeNew(page, 'Brand "new" / script', 'fresh words');
  await page.click('#edSave');
  assert.equal(await modalOpen(page), true);
  assert.equal(list.length, (await listed(page)).length, 'nothing added');
  const [copy] = await Promise.all([page.waitForEvent('download'), page.click('#edStatus >> text="Download a copy"')]);
  assert.equal(copy.suggestedFilename(), 'Brand new  script.html');
  const body = await (await import('node:fs/promises')).readFile(await copy.path(), 'utf8');
  assert.equal(body, '<!doctype html><meta charset="utf-8"><title>Brand "new" / script</title>\n<p>fresh words</p>');
  await page.click('#edStatus >> text="Keep for this session only"');
  list = await listed(page);
  assert.equal(list.length, 2);
  assert.equal(list[1].unsaved, true);
  assert.equal(await page.evaluate(() => window.M.lib.selectedId === window.M.lib.library[1].id), true);

  // After a reload the session-only scripts are gone and the stored one is as it was.
  await page.evaluate(() => { delete Storage.prototype.setItem; });
  assert.deepEqual((await stored(page)).map((s) => s.name), ['Old name']);
  assert.deepEqual(errors, []);
  await context.close();
});

const HOSTILE = [
  '<p onclick="window.__pwned=1" style="width: expression(alert(1)); background: url(javascript:alert(2))">styled <b onmouseover="window.__pwned=2">bold</b></p>',
  '<img src="x" onerror="window.__pwned=3">',
  '<svg onload="window.__pwned=4"><text>svg words</text></svg>',
  '<script>window.__pwned=5</script>',
  '<iframe srcdoc="<script>parent.__pwned=6</script>"></iframe>',
  '<a href="javascript:window.__pwned=7">script link</a>',
  '<a href=" JaVaScRiPt:window.__pwned=8">spaced link</a>',
  '<a href="data:text/html,<script>alert(1)</script>">data link</a>',
  '<a href="https://example.com/ok">fine link</a>',
  '<form action="javascript:alert(1)"><button formaction="javascript:alert(2)">press</button></form>',
  '<object data="javascript:alert(1)"></object><embed src="javascript:alert(1)">',
  '<div style="behavior:url(x.htc)" data-x="1" tabindex="1">div text</div>',
  '<template><img src=x onerror="window.__pwned=10"></template>',
  '<meta http-equiv="refresh" content="0;url=javascript:alert(1)"><link rel="import" href="x">',
  '<noscript><p title="</noscript><img src=x onerror=window.__pwned=11>"></noscript>',
  // Last: an unclosed formula swallows what follows it, as the parser nests it.
  '<math><mtext><table><mglyph><style><img src=x onerror="window.__pwned=9">',
].join('');

// What in a subtree could run or load: any element outside the kept tags, any
// attribute other than a web or mail link target.
function findActive(rootId) {
  const KEPT = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'LI', 'BLOCKQUOTE', 'STRONG', 'EM', 'B', 'I', 'U', 'BR', 'A', 'SPAN', 'DIV']);
  const out = [];
  const root = document.getElementById(rootId);
  for (const el of root.querySelectorAll('*')) {
    const tag = el.tagName.toUpperCase();
    if (!KEPT.has(tag)) out.push(tag);
    for (const a of el.attributes) {
      if (tag === 'A' && a.name === 'href' && /^(https?|mailto):/i.test(a.value)) continue;
      // The browser's own paste may restyle inserted text; a style is inert as long
      // as nothing in it can fetch or run.
      if (a.name === 'style' && !/expression|url\(|javascript|behavior|@import/i.test(a.value)) continue;
      out.push(`${tag}[${a.name}=${a.value}]`);
    }
  }
  return out;
}

test('a hostile paste or drop leaves nothing executable in the area or the saved script', async () => {
  const { context, page, errors } = await workspace();
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await writeNew(page, 'Pasted', 'start ');
  await page.evaluate((html) => {
    const dt = new DataTransfer();
    dt.setData('text/html', html);
    dt.setData('text/plain', 'plain fallback');
    const ev = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
    document.getElementById('edArea').dispatchEvent(ev);
  }, HOSTILE);
  // Dropped HTML takes the same road.
  await page.evaluate((html) => {
    const dt = new DataTransfer();
    dt.setData('text/html', html);
    const area = document.getElementById('edArea');
    const r = area.getBoundingClientRect();
    area.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 20 }));
  }, '<p onfocus="window.__pwned=12" autofocus tabindex=0>dropped words</p><img src=y onerror="window.__pwned=13">');

  const text = await page.textContent('#edArea');
  for (const kept of ['styled', 'bold', 'script link', 'spaced link', 'data link', 'fine link', 'div text', 'press', 'dropped words']) {
    assert.ok(text.includes(kept), `readable text kept: ${kept}`);
  }
  for (const gone of ['svg words', '__pwned']) assert.ok(!text.includes(gone), `not kept: ${gone}`);
  assert.deepEqual(await page.evaluate(findActive, 'edArea'), []);
  const hrefs = await page.$$eval('#edArea a[href]', (as) => as.map((a) => a.getAttribute('href')));
  assert.deepEqual(hrefs, ['https://example.com/ok']);

  await page.click('#edSave');
  const [item] = await listed(page);
  const check = await page.evaluate((rich) => {
    const box = document.createElement('div');
    box.id = 'savedCheck';
    box.innerHTML = rich;
    document.body.append(box);
    return rich;
  }, item.rich);
  assert.ok(!/style=|on\w+=|javascript:|<img|<svg|<script/i.test(check), check);
  assert.deepEqual(await page.evaluate(findActive, 'savedCheck'), []);

  // Open it again: what reaches the live area is the sanitised copy.
  await page.evaluate(() => window.M.editor.openEditor(window.M.lib.library[0]));
  assert.deepEqual(await page.evaluate(findActive, 'edArea'), []);
  await page.clock.runFor(2000);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('plain-text paste arrives as paragraphs with its characters intact', async () => {
  const { context, page, errors } = await workspace();
  await page.click('#newBtn');
  await page.click('#edArea');
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.setData('text/plain', 'first <b>not bold</b> & more\n\nsecond paragraph');
    document.getElementById('edArea').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  assert.equal(await page.$$eval('#edArea b', (b) => b.length), 0);
  await settleCount(page);
  assert.equal(await page.textContent('#edCount'), '7 words · about 1 min at 140 wpm');
  await page.click('#edSave');
  const [item] = await listed(page);
  assert.ok(item.rich.includes('first &lt;b&gt;not bold&lt;/b&gt; &amp; more'), item.rich);
  assert.ok(item.rich.includes('second paragraph'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a paste or drop over the text import cap is refused with the import message; a shorter one arrives', async () => {
  const { context, page, errors } = await workspace();
  await page.click('#newBtn');
  await page.click('#edArea');
  const offer = (kind, type, body) => page.evaluate(([k, t, b]) => {
    const dt = new DataTransfer();
    dt.setData(t, b.repeat ? b.text.repeat(b.repeat) : b);
    const area = document.getElementById('edArea');
    if (k === 'paste') area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    else area.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    return { text: area.textContent.length, status: document.getElementById('edArea').closest('#editorBox').querySelector('[role="alert"]')?.textContent || '' };
  }, [kind, type, body]);
  const TOO_LARGE = 'Text imports must be smaller than 2 MB. Split the document or paste a shorter script.';
  // A million words of plain text, as HTML, and as a drop.
  for (const [kind, type, body] of [
    ['paste', 'text/plain', { text: 'word ', repeat: 1000000 }],
    ['paste', 'text/html', { text: '<p>word word word</p>', repeat: 150000 }],
    ['drop', 'text/plain', { text: 'word ', repeat: 1000000 }],
  ]) {
    const r = await offer(kind, type, body);
    assert.equal(r.text, 0, `${kind} ${type}: nothing inserted`);
    assert.ok(r.status.includes(TOO_LARGE), `${kind} ${type}: ${r.status.slice(0, 120)}`);
  }
  const ok = await offer('paste', 'text/plain', { text: 'fine ', repeat: 1000 });
  assert.equal(ok.text > 4000, true, 'a shorter paste arrives');
  assert.equal(await page.evaluate(() => document.getElementById('editorBox').querySelector('[role="alert"]').closest('[hidden]') !== null), true, 'and the message goes');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the placeholder shows only over an empty area, never over a script with line breaks', async () => {
  const { context, page, errors } = await workspace();
  const placeholder = () => page.$eval('#edArea', (a) => getComputedStyle(a, '::before').content);
  await page.click('#newBtn');
  assert.equal(await placeholder(), '"Write or paste your script here."', 'a new script');
  await page.keyboard.type('typed');
  assert.equal(await placeholder(), 'none', 'once typed');
  for (let k = 0; k < 5; k++) await page.keyboard.press('Backspace');
  assert.equal(await placeholder(), '"Write or paste your script here."', 'emptied again');
  await page.click('#edCancel');
  // A one-paragraph script with line breaks, as an imported RTF file gives.
  await page.evaluate(() => window.M.lib.addToLibrary({ name: 'From RTF', text: 'First line of the script\nSecond line' }, false));
  for (let k = 0; k < 2; k++) {
    await page.evaluate(() => window.M.editor.openEditor(window.M.lib.library.find((i) => i.name === 'From RTF').id));
    assert.equal(await placeholder(), 'none', `opened ${k + 1} time(s)`);
    await page.click('#edCancel');
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('the toolbar formats the selection without taking the focus', async () => {
  const { context, page, errors } = await workspace();
  await writeNew(page, 'Formatted', 'Title line');
  await page.keyboard.press('Control+A');
  await page.click('#edToolbar [data-block="H1"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'edArea');
  await page.click('#edToolbar [data-cmd="italic"]');
  await page.click('#edSave');
  const [item] = await listed(page);
  assert.match(item.rich, /^<h1><i>Title line<\/i><\/h1>$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the sample becomes a script; a template opens the editor and saves as one', async () => {
  const { context, page, errors } = await workspace();
  await page.click('#demoBtn');
  let list = await listed(page);
  assert.equal(list.length, 1);
  assert.equal(list[0].name, 'Demo — how voice tracking works');
  assert.ok(list[0].count >= 110, 'about 130 words');
  assert.equal(await page.evaluate(() => window.M.lib.selectedId === window.M.lib.library[0].id), true);

  await page.selectOption('#starterTemplate', 'talk');
  assert.equal(await modalOpen(page), true);
  assert.equal(await page.inputValue('#starterTemplate'), '', 'the menu is back at its prompt');
  assert.equal(await page.textContent('#starterTemplate option[value=""]'), 'Use a template…');
  assert.equal(await page.textContent('#edTitle'), 'New script');
  assert.equal(await page.inputValue('#edName'), 'My next presentation');
  await settleCount(page);
  assert.match(await page.textContent('#edCount'), /^\d+ words · about 1 min at 140 wpm$/);
  // A template untouched is no work of the user's: Cancel closes without asking.
  await page.click('#edCancel');
  assert.equal(await modalOpen(page), false);

  await page.selectOption('#starterTemplate', 'lesson');
  await page.click('#edSave');
  list = await listed(page);
  assert.equal(list.length, 2);
  assert.equal(list[1].name, 'A lesson worth sharing');
  for (const h of ['Start with a question', 'Explain the idea', 'Make it practical', 'Bring it home']) {
    assert.ok(list[1].rich.includes(h), h);
  }
  assert.deepEqual((await stored(page)).map((s) => s.name), ['Demo — how voice tracking works', 'A lesson worth sharing']);

  // A refused write says so and adds nothing.
  await refuseWrites(page);
  await page.click('#demoBtn');
  assert.equal(await page.textContent('#note'),
    'Could not add the demo script: there is not enough browser storage to save it (free some space, or back up and remove old scripts)');
  assert.equal((await listed(page)).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

// Opens the reader on the library's first item, as the library's launch does.
async function readFirst(page) {
  const ok = await page.evaluate(async () => {
    const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor(window.M.lib.library[0]);
  });
  assert.equal(ok, true);
  await page.clock.runFor(100);
}

test('editing the script being read keeps the cue on the same word and the session time', async () => {
  const { context, page, errors } = await workspace();
  const words = distinctWords(80);
  await page.evaluate((text) => window.M.lib.addToLibrary({ name: 'Live', text }, true), words.join(' '));
  assert.equal(await page.isVisible('#editLiveBtn'), false, 'no reader yet');
  await readFirst(page);
  await page.evaluate(async () => {
    const m = await import('/js/reader/motion-view.js');
    m.setCurrent(40);
    // A session that ran for 7,655 ms, paused, and has been running again for 5 s.
    const now = Date.now();
    window.RS.startRun(now - 20000);
    window.RS.stopRun(now - 12345);
    window.RS.startRun(now - 5000);
    window.timeBefore = window.RS.runTime();
  });
  assert.equal((await currentWord(page)).reader, '40');

  await page.click('#editLiveBtn');
  assert.equal(await page.textContent('#edTitle'), 'Edit live script');
  // A new paragraph before the current word.
  await page.evaluate(() => {
    const area = document.getElementById('edArea');
    const p = document.createElement('p');
    p.textContent = 'an opening paragraph of seven new words';
    area.prepend(p);
  });
  await page.click('#edSave');
  assert.equal(await modalOpen(page), false);
  const cw = await currentWord(page);
  assert.equal(cw.reader, '47', 'seven words were inserted before');
  assert.equal(cw.text.trim(), words[40]);
  assert.equal(cw.preview, '47');
  const time = await page.evaluate(() => [window.timeBefore, window.RS.runTime()]);
  assert.deepEqual(time[1], time[0], 'the session time runs on');
  assert.equal(time[1].activeMs, 7655);
  const item = (await listed(page))[0];
  assert.ok(item.rich.startsWith('<p>an opening paragraph'), 'saved through the store');
  assert.equal(await page.evaluate(() => window.SV.currentScript().item === window.M.lib.library[0]), true);
  assert.equal(await page.textContent('#scriptName'), 'Live');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a live edit of a finished read that appends a sentence waits on its first word', async () => {
  const { context, page, errors } = await workspace();
  const words = distinctWords(30);
  await page.evaluate((text) => window.M.lib.addToLibrary({ name: 'Finished', text }, true), words.join(' '));
  await readFirst(page);
  await page.evaluate(async () => {
    const m = await import('/js/reader/motion-view.js');
    m.restoreReaderPosition(29, true);
  });
  assert.equal(await page.evaluate(() => document.querySelectorAll('#previewText .w.spoken').length), 30, 'finished');
  await page.click('#editLiveBtn');
  await page.evaluate(() => {
    const p = document.createElement('p');
    p.textContent = 'And one more line.';
    document.getElementById('edArea').append(p);
  });
  await page.click('#edSave');
  const cw = await currentWord(page);
  assert.equal(cw.reader, '30');
  assert.equal(cw.text.trim(), 'And');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#previewText .w.spoken').length), 30);
  assert.deepEqual(errors, []);
  await context.close();
});

test('after a 10,000-word paste the next keystroke is handled and counted', async () => {
  const { context, page, errors } = await workspace();
  await page.click('#newBtn');
  await page.click('#edArea');
  const words = distinctWords(10000);
  await page.evaluate((text) => {
    const dt = new DataTransfer();
    dt.setData('text/plain', text);
    document.getElementById('edArea').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, words.map((w, i) => (i % 100 === 99 ? w + '\n\n' : w + ' ')).join(''));
  await settleCount(page);
  assert.equal(await page.textContent('#edCount'), '10000 words · about 72 min at 140 wpm');

  // Typing on: each keystroke lands in the area, and the count follows once typing pauses.
  await page.keyboard.type(' extra');
  assert.match(await page.evaluate(() => document.getElementById('edArea').lastElementChild.textContent), /extra$/);
  await settleCount(page);
  assert.equal(await page.textContent('#edCount'), '10001 words · about 72 min at 140 wpm');
  const saveBox = await page.locator('#edSave').boundingBox();
  assert.ok(saveBox.y + saveBox.height <= 860, 'the area scrolls; Save stays in view');
  await page.click('#edSave');
  const [item] = await listed(page);
  assert.equal(item.count, 10001);
  assert.deepEqual(errors, []);
  await context.close();
});

// Long content goes in a part at a time over real tasks, so these pages run on the real clock.
async function realClockWorkspace() {
  const opened = await openPage(browser, null, { contextOptions: { viewport: { width: 1180, height: 860 } } });
  await opened.page.goto(server.url + '/index.html?kv_dev=1');
  await opened.page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  await opened.page.evaluate(async () => {
    window.M = await import('/js/main.js');
    window.RT = await import('/js/library/rich-text.js');
    window.EV = await import('/js/editor/editor-view.js');
  });
  return opened;
}

// Paragraphs of 100 distinct words; the rich text a paste or an open of it must come to.
function longText(n) {
  return distinctWords(n).map((w, i) => (i % 100 === 99 && i < n - 1 ? w + '\n\n' : w + ' ')).join('').trim();
}
const richOf = (page, text) => page.evaluate((t) => window.RT.sanitizeRich(window.RT.textToHtml(t)), text);
const busy = (page) => page.evaluate(() => document.getElementById('edArea').getAttribute('aria-busy') === 'true');
const allIn = (page) => page.waitForFunction(() => !document.getElementById('edArea').hasAttribute('aria-busy'));

// Pastes plain text into the area; a timer set just before notes what the area held when it ran.
const pasteTimed = (page, text) => page.evaluate((t) => {
  const area = document.getElementById('edArea');
  window.timerSaw = null;
  setTimeout(() => {
    window.timerSaw = { busy: area.getAttribute('aria-busy') === 'true', words: window.EV.countAreaWords(area) };
  }, 0);
  const dt = new DataTransfer();
  dt.setData('text/plain', t);
  area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  return { busy: area.getAttribute('aria-busy') === 'true', words: window.EV.countAreaWords(area) };
}, text);

test('a long paste goes in a part at a time while timers run and saves as the pasted text; a short one goes in at once', async () => {
  const { context, page, errors } = await realClockWorkspace();
  for (const [n, parts] of [[1000, false], [60000, true]]) {
    await page.click('#newBtn');
    await page.fill('#edName', `Pasted ${n}`);
    await page.click('#edArea');
    const text = longText(n);
    const now = await pasteTimed(page, text);
    assert.equal(now.busy, parts, `${n} words: still going in after the paste's own task`);
    assert.equal(now.words === n, !parts, `${n} words: ${now.words} in at once`);
    await page.waitForFunction(() => window.timerSaw);
    const saw = await page.evaluate(() => window.timerSaw);
    assert.equal(saw.busy, parts, `${n} words: the timer ran before the last part`);
    assert.equal(saw.words < n, parts, `${n} words: ${saw.words} in when the timer ran`);
    await allIn(page);
    assert.equal(await page.evaluate(() => window.EV.countAreaWords(document.getElementById('edArea'))), n);
    await page.click('#edSave');
    const item = (await listed(page)).find((i) => i.name === `Pasted ${n}`);
    assert.equal(item.rich, await richOf(page, text), `${n} words: saved as pasted, nothing lost, doubled or moved`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// Every word a task puts into the area is laid out by the frame after it: a task that puts in
// too many makes a long frame, whatever it cost itself. Mutation callbacks run once after each
// task that changed the area, so each sees what one task put in.
test('no task of a long paste or open puts more than a bounded number of words into the area', async () => {
  const { context, page, errors } = await realClockWorkspace();
  const { FIRST_WORDS, TASK_WORDS } = await page.evaluate(async () => (await import('/js/editor/area-build.js')));
  const text = longText(60000);
  const rich = await richOf(page, text);
  await page.evaluate((r) => window.M.lib.addToLibrary({ name: 'Long one', rich: r }, false), rich);
  await page.evaluate((t) => { window.pastedText = t; }, text);
  for (const how of ['open', 'paste']) {
    if (how === 'paste') {
      await page.click('#newBtn');
      await page.click('#edArea');
    }
    await page.evaluate((h) => {
      const area = document.getElementById('edArea');
      window.perTask = [];
      let last = window.EV.countAreaWords(area);
      window.watch = new MutationObserver(() => {
        const now = window.EV.countAreaWords(area);
        window.perTask.push(now - last);
        last = now;
      });
      window.watch.observe(area, { childList: true, subtree: true, characterData: true });
      if (h === 'open') {
        window.M.editor.openEditor(window.M.lib.library[0].id);
        return;
      }
      const dt = new DataTransfer();
      dt.setData('text/plain', window.pastedText);
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, how);
    await allIn(page);
    const perTask = await page.evaluate(() => { window.watch.disconnect(); return window.perTask; });
    const [first, ...later] = perTask.filter((n) => n > 0);
    // A paste's first and last paragraphs (100 words each) go in with its first part.
    assert.ok(first <= FIRST_WORDS + 200, `${how}: ${first} words in the first task`);
    assert.ok(Math.max(...later) <= TASK_WORDS, `${how}: up to ${Math.max(...later)} words in one later task`);
    assert.ok(later.length > 60000 / TASK_WORDS - 2, `${how}: ${later.length} later tasks`);
    assert.equal(await page.evaluate(() => window.EV.countAreaWords(document.getElementById('edArea'))), 60000, `${how}: every word in`);
    await page.keyboard.press('Escape');
    if (await modalOpen(page)) await page.click('#edDiscard .danger');
    assert.equal(await modalOpen(page), false);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a long paste into a paragraph joins its ends to the text around the caret and is undone and redone in one step', async () => {
  const { context, page, errors } = await realClockWorkspace();
  await writeNew(page, 'Around', 'before after');
  for (let k = 0; k < 'after'.length; k++) await page.keyboard.press('ArrowLeft');
  const text = longText(30000);
  assert.equal((await pasteTimed(page, text)).busy, true);
  await allIn(page);
  // The first pasted paragraph joins the text before the caret, the last the text after it.
  const pasted = await richOf(page, text);
  const joined = pasted.replace(/^<p>/, '<p>before ').replace(/<\/p>$/, 'after</p>');
  await page.keyboard.press('Control+z');
  assert.equal(await page.evaluate(() => document.getElementById('edArea').innerHTML), '<p>before after</p>', 'one undo takes the paste out');
  await page.keyboard.press('Control+Shift+z');
  await page.keyboard.type('!');
  await page.click('#edSave');
  const [item] = await listed(page);
  assert.equal(item.rich, joined.replace(/after<\/p>$/, '!after</p>'), 'redone whole, the caret after the paste');
  assert.deepEqual(errors, []);
  await context.close();
});

test('saving while a long paste is going in saves all of it; keys meanwhile change nothing', async () => {
  const { context, page, errors } = await realClockWorkspace();
  await page.click('#newBtn');
  await page.fill('#edName', 'Saved early');
  await page.click('#edArea');
  const text = longText(60000);
  assert.equal((await pasteTimed(page, text)).busy, true);
  const typed = await page.evaluate(() => {
    const area = document.getElementById('edArea');
    const ev = new InputEvent('beforeinput', { inputType: 'insertText', data: 'x', bubbles: true, cancelable: true });
    area.dispatchEvent(ev);
    const undo = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true });
    area.dispatchEvent(undo);
    document.getElementById('edSave').click();
    return { typing: ev.defaultPrevented, undo: undo.defaultPrevented };
  });
  assert.deepEqual(typed, { typing: true, undo: true }, 'typing and undo wait for the last part');
  assert.equal(await modalOpen(page), false);
  const [item] = await listed(page);
  assert.equal(item.rich, await richOf(page, text));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a long script opens a part at a time while timers run, closes without asking, and saves whole', async () => {
  const { context, page, errors } = await realClockWorkspace();
  const text = longText(60000);
  const rich = await richOf(page, text);
  await page.evaluate((r) => window.M.lib.addToLibrary({ name: 'Long one', rich: r }, false), rich);
  for (const close of ['Escape at once', 'Escape once in', 'Save']) {
    const now = await page.evaluate(() => {
      const area = document.getElementById('edArea');
      window.timerSaw = null;
      setTimeout(() => { window.timerSaw = { busy: area.getAttribute('aria-busy') === 'true' }; }, 0);
      window.M.editor.openEditor(window.M.lib.library[0].id);
      return { busy: area.getAttribute('aria-busy') === 'true', words: window.EV.countAreaWords(area) };
    });
    assert.equal(now.busy, true, close);
    assert.ok(now.words > 0 && now.words < 60000, `${close}: the first part is in at once (${now.words})`);
    await page.waitForFunction(() => window.timerSaw);
    if (close !== 'Escape at once') {
      assert.equal(await page.evaluate(() => window.timerSaw.busy), true, `${close}: the timer ran before the last part`);
      await allIn(page);
    }
    if (close === 'Save') {
      await page.click('#edSave');
      assert.equal((await listed(page))[0].rich, rich, 'saved whole');
    } else {
      await page.keyboard.press('Escape');
      assert.equal(await modalOpen(page), false, `${close}: nothing changed, so nothing to ask`);
      assert.equal(await busy(page), false);
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});
