// The workspace page in Chromium: id contract, start-up moves, developer-only
// controls, settings reaching computed styles, themes, breakpoints and the policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer, startStaticServer } from './lib/server.mjs';
import { ID_CONTRACT, READOUT_IDS, DEV_ONLY_IDS } from '../page/shell/id-contract.mjs';
import { buildFactsModule, defaultFacts } from '../../scripts/build-facts.mjs';
import { VERSION, contentPolicy } from '../lib/app-facts.mjs';

// The policy the program sends, from the configuration.
const CSP = contentPolicy();

let browser;
let server;

before(async () => {
  ({ browser, server } = await startBrowserAndServer({
    headers: { 'content-security-policy': CSP },
    api: (req, res) => { res.writeHead(401, { 'content-type': 'application/json' }).end('{"error":"unauthorized"}'); },
  }));
});

after(() => stopBrowserAndServer(browser, server));

// Seeds local storage before the page's own scripts run.
function seed(entries) {
  return `(() => { try { if (sessionStorage.getItem('seeded')) return; sessionStorage.setItem('seeded', '1');
    const e = ${JSON.stringify(entries)}; for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v); } catch {} })();`;
}

async function open(path = '/index.html', { init, viewport = { width: 1180, height: 860 }, javaScriptEnabled = true } = {}) {
  const opened = await openPage(browser, null, { init, contextOptions: { viewport, javaScriptEnabled } });
  const violations = [];
  opened.page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) violations.push(m.text()); });
  await opened.page.goto(server.url + path);
  await opened.page.waitForLoadState('load');
  return { ...opened, violations };
}

const countIds = (page, ids) => page.evaluate((list) => Object.fromEntries(list.map((id) => [id, document.querySelectorAll(`[id="${id}"]`).length])), ids);

test('the markup carries every id of the contract exactly once', async () => {
  const { page, context } = await open('/index.html', { javaScriptEnabled: false });
  const counts = await countIds(page, [...ID_CONTRACT, ...READOUT_IDS]);
  const wrong = Object.entries(counts).filter(([, n]) => n !== 1);
  assert.deepEqual(wrong, []);
  const dup = await page.evaluate(() => {
    const seen = new Map();
    for (const el of document.querySelectorAll('[id]')) seen.set(el.id, (seen.get(el.id) || 0) + 1);
    return [...seen].filter(([, n]) => n > 1);
  });
  assert.deepEqual(dup, []);
  const head = await page.evaluate(() => ({
    title: document.title,
    scripts: [...document.head.querySelectorAll('script')].map((s) => s.getAttribute('src')),
    theme: document.querySelector('meta[name="theme-color"]').content,
    bodyFirst: document.body.firstElementChild.getAttribute('href'),
    preload: document.querySelector('link[rel="modulepreload"]').getAttribute('href'),
    last: document.body.lastElementChild.outerHTML,
    inline: [...document.querySelectorAll('script:not([src])')].length,
    handlers: [...document.querySelectorAll('*')].filter((el) => [...el.attributes].some((a) => /^on/i.test(a.name))).length,
    theme0: document.body.dataset.uiTheme,
  }));
  assert.equal(head.title, 'Orlavoce — Voice-Tracking Teleprompter');
  assert.deepEqual(head.scripts, ['desktop.js']);
  assert.equal(head.theme, '#0a0a0c');
  assert.equal(head.bodyFirst, 'audio-capture.js');
  assert.equal(head.preload, 'audio-capture.js');
  assert.equal(head.last, '<script type="module" src="js/main.js"></script>');
  assert.equal(head.inline, 0);
  assert.equal(head.handlers, 0);
  assert.equal(head.theme0, 'night');
  await context.close();
});

test('start-up under the content policy: moves made, no errors, no policy violation, fonts from the page', async () => {
  const { page, errors, violations, context } = await open();
  assert.deepEqual(errors, []);
  const s = await page.evaluate(async () => {
    const loaded = {};
    for (const f of ['Schibsted Grotesk', 'Archivo', 'JetBrains Mono']) {
      loaded[f] = (await document.fonts.load(`16px "${f}"`)).length;
    }
    const ix = (id) => [...document.body.querySelectorAll('*')].indexOf(document.getElementById(id));
    return {
      loaded,
      shortcutsInTransport: document.getElementById('transport').contains(document.getElementById('shortcutDetails')),
      shortcutHome: document.getElementById('shortcutHome'),
      actionsBeforeTools: ix('libActions') < ix('libTools'),
      inspectorInert: document.getElementById('inspector').inert,
      version: document.getElementById('verBadge').textContent,
    };
  });
  assert.deepEqual(s.loaded, { 'Schibsted Grotesk': 1, Archivo: 1, 'JetBrains Mono': 1 });
  assert.equal(s.shortcutsInTransport, true);
  assert.equal(s.shortcutHome, null);
  assert.equal(s.actionsBeforeTools, true);
  assert.equal(s.inspectorInert, true);
  assert.equal(s.version, `${VERSION} · beta`);
  const counts = await countIds(page, ID_CONTRACT.filter((id) => id !== 'shortcutHome'));
  assert.deepEqual(Object.entries(counts).filter(([, n]) => n !== 1), []);
  assert.deepEqual(violations, []);
  await context.close();
});

test('the recordings player has no controls while hidden and empty, and gets them once shown or given a source', async () => {
  const { page, context } = await open();
  const s = await page.evaluate(async () => {
    const settle = () => new Promise((r) => setTimeout(r, 0));
    const player = document.getElementById('takePlayer');
    const atStart = { controls: player.controls, hidden: player.hidden };
    player.hidden = false;
    await settle();
    const shown = player.controls;
    // A second player of the same kind, given a source while still hidden.
    const { armPlayer } = await import('/js/dom/media-controls.js');
    const other = document.createElement('video');
    other.hidden = true;
    document.body.append(other);
    armPlayer(other);
    await settle();
    const idle = other.controls;
    other.src = 'data:video/webm;base64,';
    await settle();
    const loading = other.controls;
    other.remove();
    return { atStart, shown, idle, loading };
  });
  assert.deepEqual(s, { atStart: { controls: false, hidden: true }, shown: true, idle: false, loading: true });
  await context.close();
});

test('developer endpoint: outside the panes without the flag, in the voice pane with it', async () => {
  const where = (page) => page.evaluate((ids) => ({
    inSettings: ids.map((id) => Boolean(document.querySelector(`#settings [id="${id}"]`))),
    inVoicePane: document.getElementById('pane-voice').contains(document.getElementById('endpointSet')),
    exists: ids.map((id) => document.querySelectorAll(`[id="${id}"]`).length),
    groups: [...document.querySelectorAll('#settings .set-group')].map((g) => g.id),
  }), DEV_ONLY_IDS);

  const off = await open();
  let w = await where(off.page);
  assert.deepEqual(w.inSettings, [false, false, false, false]);
  assert.deepEqual(w.exists, [1, 1, 1, 1]);
  assert.ok(!w.groups.includes('endpointSet'));

  await off.page.goto(server.url + '/index.html?kv_dev=1');
  w = await where(off.page);
  assert.equal(w.inVoicePane, true);
  assert.deepEqual(w.exists, [1, 1, 1, 1]);

  // The hook is there once the page script has run, with the members of every section.
  const members = await off.page.evaluate(() => Object.keys(window.__KV_TEST__ || {}));
  for (const m of ['advance', 'followerCandidate', 'readerDoc', 'normAt', 'state', 'cue', 'vocab', 'contextVocab', 'vocabOf',
    'srStats', 'proStats', 'latStats', 'log', 'clearLog', 'report', 'motion', 'setMode', 'plainTextOf', 'settings',
    'cleanSetup', 'captureSetup', 'applySetup', 'libraryBackup', 'importLibraryBackup', 'closeUndo', 'undoLast', 'zipStore',
    'crc32', 'libraryFolders', 'openFolder', 'setInspector', 'setReaderMode']) {
    assert.ok(members.includes(m), `__KV_TEST__.${m}`);
  }
  assert.equal(await off.page.evaluate(() => window.__KV_TEST__.plainTextOf('<p>One <b>two</b></p><p>three</p>')), 'One two\nthree');
  assert.deepEqual(await off.page.evaluate(() => window.__KV_TEST__.vocabOf('Quetzalcoatl met Xochiquetzal')).then((v) => v.length > 0), true);
  await off.page.evaluate(() => window.__KV_TEST__.setInspector(true));
  assert.equal(await off.page.evaluate(() => document.getElementById('controlView').classList.contains('inspector-open')), true);
  assert.deepEqual(await off.page.evaluate(() => { const s = window.__KV_TEST__.captureSetup(); return [s.ok, s.values.textAlign]; }), [true, 'left']);

  // The address arms it for that load only (and only in a test build): nothing is kept.
  assert.equal(await off.page.evaluate(() => localStorage.getItem('kv_dev')), null);
  await off.page.goto(server.url + '/index.html');
  assert.equal((await where(off.page)).inVoicePane, false);
  assert.equal(await off.page.evaluate(() => typeof window.__KV_TEST__), 'undefined');
  assert.deepEqual(off.errors, []);
  await off.context.close();

  // A build that is not a test build ignores the address altogether.
  const plain = await startStaticServer({ files: { '/js/build-facts.js': buildFactsModule({ ...defaultFacts(), testBuild: false }) } });
  try {
    const user = await openPage(browser, plain.url + '/index.html?kv_dev=1');
    await user.page.waitForFunction(async () => Boolean((await import('/js/shell/sign-out.js')).signOutSteps.installed()));
    assert.equal((await where(user.page)).inVoicePane, false);
    assert.equal(await user.page.evaluate(() => [typeof window.__KV_TEST__, localStorage.getItem('kv_dev')]).then((v) => v.join()), 'undefined,');
    await user.context.close();
  } finally {
    await plain.close();
  }
});

test('settings reach computed styles: tight paragraphs, marker off, reading line off, paper theme', async () => {
  const { page, errors, context } = await open('/index.html', {
    init: seed({
      kv_settings: JSON.stringify({ tightPara: true, paragraphSpace: 2.4, marker: false, eyeline: false, scheme: 'pure', textAlign: 'center', fs: '70' }),
      ov_workspace: JSON.stringify({ theme: 'paper', density: 'compact', editorSize: 50 }),
    }),
  });
  assert.deepEqual(errors, []);
  const got = await page.evaluate(() => {
    const cv = document.getElementById('controlView');
    cv.classList.add('active');
    const text = document.getElementById('previewText');
    text.innerHTML = '<p><span class="w spoken">One </span><span class="w current">two </span></p><p><span class="w">three</span></p>';
    const cs = (el) => getComputedStyle(el);
    const cur = text.querySelector('.current');
    const root = cs(document.documentElement);
    return {
      gap: root.getPropertyValue('--pgap').trim(),
      paraMargin: cs(text.querySelector('p')).marginBottom,
      markerOff: text.classList.contains('marker-off'),
      curDecoration: cs(cur).textDecorationLine,
      curColor: cs(cur).color,
      spokenColor: cs(text.querySelector('.spoken')).color,
      align: cs(text).textAlign,
      eyelineHidden: document.getElementById('pvEyeline').hidden,
      eyelineDisplay: cs(document.getElementById('pvEyeline')).display,
      bodyBg: cs(document.body).backgroundColor,
      bodyInk: cs(document.body).color,
      theme: document.body.dataset.uiTheme,
      density: document.body.dataset.density,
      editorSize: root.getPropertyValue('--editor-size').trim(),
      editorCtl: document.getElementById('editorSize').value,
      themeSel: document.getElementById('uiTheme').value,
      storedWs: JSON.parse(localStorage.getItem('ov_workspace')),
      storedFs: JSON.parse(localStorage.getItem('kv_settings')).fs,
    };
  });
  assert.equal(got.gap, '0em');
  assert.equal(got.paraMargin, '0px');
  assert.equal(got.markerOff, true);
  assert.equal(got.curDecoration, 'none');
  assert.equal(got.curColor, 'rgb(255, 255, 255)'); // ink of the Pure scheme
  assert.equal(got.spokenColor, 'rgb(94, 94, 94)');
  assert.equal(got.align, 'center');
  assert.equal(got.eyelineHidden, true);
  assert.equal(got.eyelineDisplay, 'none');
  assert.equal(got.bodyBg, 'rgb(220, 231, 242)');
  assert.equal(got.bodyInk, 'rgb(23, 34, 58)');
  assert.equal(got.theme, 'paper');
  assert.equal(got.density, 'compact');
  assert.equal(got.editorSize, '36px');
  assert.equal(got.editorCtl, '36');
  assert.equal(got.themeSel, 'paper');
  assert.equal(got.storedWs.editorSize, 36);
  assert.equal(got.storedFs, 70);
  await context.close();
});

test('workspace controls apply and store on input', async () => {
  const { page, errors, context } = await open();
  const got = await page.evaluate(() => {
    const sel = document.getElementById('uiTheme');
    sel.value = 'paper';
    sel.dispatchEvent(new Event('input', { bubbles: true }));
    const size = document.getElementById('editorSize');
    size.value = '30';
    size.dispatchEvent(new Event('input', { bubbles: true }));
    return {
      theme: document.body.dataset.uiTheme,
      bg: getComputedStyle(document.body).backgroundColor,
      size: getComputedStyle(document.documentElement).getPropertyValue('--editor-size').trim(),
      stored: JSON.parse(localStorage.getItem('ov_workspace')),
    };
  });
  assert.equal(got.theme, 'paper');
  assert.equal(got.bg, 'rgb(220, 231, 242)');
  assert.equal(got.size, '30px');
  assert.equal(got.stored.theme, 'paper');
  assert.equal(got.stored.editorSize, 30);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the open inspector is a column at 841px and an overlay sheet at 840px', async () => {
  const { page, context } = await open('/index.html', { viewport: { width: 841, height: 800 } });
  const layout = () => page.evaluate(() => {
    const cv = document.getElementById('controlView');
    cv.classList.add('active', 'inspector-open');
    const insp = document.getElementById('inspector').getBoundingClientRect();
    const stage = document.querySelector('.stage').getBoundingClientRect();
    return {
      position: getComputedStyle(document.getElementById('inspector')).position,
      backdrop: getComputedStyle(document.getElementById('inspectorBackdrop')).display,
      overlaps: insp.left < stage.right - 1,
      width: Math.round(insp.width),
      help: getComputedStyle(document.querySelector('.ab-help')).display,
    };
  });
  const wide = await layout();
  assert.equal(wide.overlaps, false);
  assert.equal(wide.backdrop, 'none');
  assert.equal(wide.width, 330);
  assert.notEqual(wide.help, 'none');
  await page.setViewportSize({ width: 840, height: 800 });
  const narrow = await layout();
  assert.equal(narrow.position, 'absolute');
  assert.equal(narrow.overlaps, true);
  assert.equal(narrow.backdrop, 'block');
  assert.ok(narrow.width <= 390);
  assert.equal(narrow.help, 'none');
  await context.close();
});

test('damaged or unavailable storage never breaks the page', async () => {
  const damaged = await open('/index.html', {
    init: seed({ kv_settings: '{"fs": 60, oops', ov_workspace: '"paper"', kv_schemes: '{"not":"a list"}' }),
  });
  assert.deepEqual(damaged.errors, []);
  const fs = await damaged.page.evaluate(() => JSON.parse(localStorage.getItem('kv_settings')).fs);
  assert.equal(fs, 52);
  await damaged.context.close();

  const blocked = await open('/index.html', {
    init: `Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });`,
  });
  assert.deepEqual(blocked.errors, []);
  const note = await blocked.page.evaluate(() => {
    const n = document.getElementById('note');
    return { hidden: n.hidden, bad: n.classList.contains('bad'), text: n.textContent };
  });
  assert.equal(note.hidden, false);
  assert.equal(note.bad, true);
  assert.match(note.text, /scripts and settings will be lost/);
  await blocked.context.close();
});

test('focus mode hides the app bar, reader header, inspector and tally; reduced motion stops transitions', async () => {
  const { page, context } = await open('/index.html', { viewport: { width: 1180, height: 800 } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const got = await page.evaluate(() => {
    document.getElementById('controlView').classList.add('active', 'inspector-open');
    document.body.classList.add('focus-workspace');
    const d = (sel) => getComputedStyle(document.querySelector(sel)).display;
    const wrap = document.getElementById('previewWrap').getBoundingClientRect();
    const transport = document.getElementById('transport').getBoundingClientRect();
    return {
      appbar: d('#appbar'), head: d('.reader-head'), inspector: d('#inspector'), tally: d('#micState'),
      top: document.getElementById('controlView').getBoundingClientRect().top,
      fills: Math.round(transport.bottom) >= window.innerHeight - 24 && wrap.top < 40,
      transition: getComputedStyle(document.querySelector('.sw-track')).transitionDuration,
      smooth: getComputedStyle(document.getElementById('preview')).scrollBehavior,
    };
  });
  assert.deepEqual([got.appbar, got.head, got.inspector, got.tally], ['none', 'none', 'none', 'none']);
  assert.equal(got.top, 0);
  assert.equal(got.fills, true);
  assert.equal(got.transition, '0s');
  assert.equal(got.smooth, 'auto');
  await context.close();
});
