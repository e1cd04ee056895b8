// The library modules in real Chromium: its HTML parser under the sanitiser, the
// WebCrypto digest behind the e-mail key, and local storage with its real quota.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { SANITIZE_CASES, PLAIN_CASES, ROUND_TRIPS, hostileDocuments } from '../page/library/rich-text-cases.js';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FIXTURE = '/tests/browser/fixtures/library.html';
const ALICE = { accountKey: 'acct_alice_01', email: 'alice@example.com' };

let server;
let browser;

before(async () => {
  ({ browser, server } = await startBrowserAndServer({ root: REPO }));
});

after(() => stopBrowserAndServer(browser, server));

async function fixture() {
  const opened = await openPage(browser, server.url + FIXTURE);
  await opened.page.waitForFunction(() => window.T && window.T.ready);
  return opened;
}

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => window.T && window.T.ready);
}

const listed = (page) => page.$$eval('#list li', (lis) => lis.map((li) => li.textContent));

test('the e-mail key takes the digest path in a secure context', async () => {
  const { context, page, errors } = await fixture();
  const got = await page.evaluate(async () => ({
    secure: window.isSecureContext,
    digest: typeof crypto.subtle?.digest,
    key: await T.accountKey.keyFor({ accountKey: 'bad.key', email: '  Alice@Example.COM ' }),
    prefix: T.accountKey.EMAIL_KEY_PREFIX,
  }));
  assert.equal(got.secure, true);
  assert.equal(got.digest, 'function');
  const expected = 'e' + createHash('sha256').update(got.prefix + 'alice@example.com').digest('hex').slice(0, 32);
  assert.equal(got.key, expected);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the sanitiser and readable text under the real parser', async () => {
  const { context, page, errors } = await fixture();
  const results = await page.evaluate(({ sanitize, plain, trips, hostile }) => {
    const { sanitizeRich, plainTextOf, wordCountOf, textToHtml, RICH_TAGS } = T.rich;
    const bad = (html) => {
      const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
      const out = [];
      for (const el of doc.body.querySelectorAll('*')) {
        const tag = el.tagName.toUpperCase();
        if (!RICH_TAGS.has(tag)) out.push(tag);
        for (const a of el.attributes) {
          if (!(tag === 'A' && a.name === 'href' && /^(https?|mailto):/i.test(a.value))) out.push(`${tag}[${a.name}]`);
        }
      }
      return out;
    };
    const depth = 3000;
    const deep = '<div><span style="x" onclick="y">'.repeat(depth) + 'core words' + '</span></div>'.repeat(depth);
    const big = '<p onmouseover="x">word <img src=x onerror=alert(1)></p>'.repeat(10000);
    const deepOut = sanitizeRich(deep);
    const bigOut = sanitizeRich(big);
    return {
      sanitize: sanitize.map(([, input]) => sanitizeRich(input)),
      plain: plain.map(([, item]) => [plainTextOf(item), wordCountOf(item)]),
      trips: trips.map(([, text]) => plainTextOf({ rich: sanitizeRich(textToHtml(text)) })),
      hostile: hostile.map((doc) => bad(sanitizeRich(doc))).filter((v) => v.length),
      deep: { bad: bad(deepOut), words: wordCountOf({ rich: deep }) },
      big: { bad: bad(bigOut), words: wordCountOf({ rich: bigOut }) },
      fired: window.__fired || 0,
    };
  }, { sanitize: SANITIZE_CASES, plain: PLAIN_CASES, trips: ROUND_TRIPS, hostile: hostileDocuments(300, 11) });
  SANITIZE_CASES.forEach(([name, , expected], i) => assert.equal(results.sanitize[i], expected, name));
  PLAIN_CASES.forEach(([name, , text, count], i) => assert.deepEqual(results.plain[i], [text, count], name));
  ROUND_TRIPS.forEach(([name, , back], i) => assert.equal(results.trips[i], back, name));
  assert.deepEqual(results.hostile, []);
  assert.deepEqual(results.deep, { bad: [], words: 2 });
  assert.deepEqual(results.big, { bad: [], words: 10000 });
  assert.deepEqual(errors, [], 'nothing ran from the hostile input');
  await context.close();
});

test('create, edit, list and delete scripts in the guest partition', async () => {
  const { context, page, errors } = await fixture();
  await page.evaluate(() => {
    T.lib.addToLibrary({ name: 'Keynote', text: 'good morning everyone' }, true);
    T.lib.addToLibrary({ name: 'Imported', rich: '<p>hello <img src=x onerror="window.__fired=1">world</p>' });
  });
  assert.deepEqual(await listed(page), ['Keynote', 'Imported']);
  await reload(page);
  assert.deepEqual(await listed(page), ['Keynote', 'Imported'], 'stored before it was listed');
  const edited = await page.evaluate(() => {
    const item = T.lib.library.find((i) => i.name === 'Imported');
    const ok = T.lib.libEdit(item, { name: 'Imported and edited', rich: item.rich + '<p>more words</p>' });
    T.draw();
    return { ok, rich: item.rich, count: item.count };
  });
  assert.deepEqual(edited, { ok: true, rich: '<p>hello world</p><p>more words</p>', count: 4 });
  await reload(page);
  assert.deepEqual(await listed(page), ['Keynote', 'Imported and edited']);
  const deleted = await page.evaluate(() => {
    const rec = T.del.libDeleteMany([T.lib.library[0]], { hold: true });
    T.draw();
    return rec.entries.map((e) => [e.item.name, e.tomb]);
  });
  assert.deepEqual(deleted, [['Keynote', null]]);
  assert.deepEqual(await listed(page), ['Imported and edited']);
  await reload(page);
  assert.deepEqual(await listed(page), ['Imported and edited']);
  assert.equal(await page.evaluate(() => window.__fired || 0), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('switching partitions keeps each partition and shows the right one', async () => {
  const { context, page } = await fixture();
  await page.evaluate(() => T.lib.addToLibrary({ name: 'Guest draft', text: 'draft words' }));
  await page.evaluate((u) => T.lib.libAccount.signedIn(u), ALICE);
  await page.evaluate(() => T.lib.addToLibrary({ name: 'Alice script', text: 'account words' }));
  assert.deepEqual(await listed(page), ['Alice script', 'Guest draft']);
  assert.equal(await page.evaluate(() => T.lib.guestOffer()?.text), '1 script on this device isn’t in your account yet.');

  await page.evaluate(() => T.lib.libAccount.signedOut());
  assert.deepEqual(await listed(page), ['Guest draft']);
  await reload(page);
  assert.deepEqual(await listed(page), ['Guest draft']);

  // The last confirmed account comes back from its cache when the service is silent.
  await page.evaluate((u) => T.lib.libAccount.signedIn(u), ALICE);
  await reload(page);
  assert.equal(await page.evaluate(() => T.lib.libAuth), 'pending');
  assert.deepEqual(await listed(page), ['Guest draft']);
  await page.evaluate(() => T.lib.libAccount.unreachable());
  assert.deepEqual(await listed(page), ['Alice script', 'Guest draft']);

  // Another account sees none of Alice's scripts, and Alice's stay stored.
  await page.evaluate(() => T.lib.libAccount.signedIn({ email: 'bob@example.com' }));
  assert.deepEqual(await listed(page), ['Guest draft']);
  const stored = await page.evaluate((k) => JSON.parse(localStorage.getItem('ov_lib:' + k)).scripts.map((s) => s.name), ALICE.accountKey);
  assert.deepEqual(stored, ['Alice script']);
  await context.close();
});

test('a full storage refuses the write with its message and changes nothing', async () => {
  const { context, page } = await fixture();
  await page.evaluate(() => T.lib.addToLibrary({ name: 'Existing', text: 'kept words' }));
  await page.evaluate((u) => T.lib.libAccount.signedIn(u), ALICE);
  const before = await page.evaluate(() => ({ ...localStorage }));
  const outcome = await page.evaluate(() => {
    // Fill the origin's storage until not even a small write fits.
    let chunk = 1 << 20;
    let i = 0;
    while (chunk >= 16) {
      try {
        localStorage.setItem('fill' + i, 'x'.repeat(chunk));
        i++;
      } catch {
        chunk >>= 1;
      }
    }
    const item = T.lib.library.find((s) => s.name === 'Existing');
    let thrown = null;
    try {
      T.lib.addToLibrary({ name: 'Too much', text: 'a script that does not fit '.repeat(20) });
    } catch (e) {
      thrown = e.message;
    }
    const edited = T.lib.libEdit(item, { name: 'Renamed', text: 'changed words '.repeat(50) });
    const moved = T.lib.libSetMeta([item], () => ({ folder: 'Somewhere/else/entirely', pinned: true }));
    const offered = T.lib.addGuestOfferToAccount();
    const note = document.getElementById('note');
    return {
      thrown, edited, moved, offered,
      item: { name: item.name, text: item.text, folder: item.folder, pinned: item.pinned },
      names: T.lib.library.map((s) => s.name),
      note: note.textContent, bad: note.classList.contains('bad'),
      fills: i,
    };
  });
  assert.ok(outcome.fills > 0);
  assert.equal(outcome.thrown, 'there is not enough browser storage to save it (free some space, or back up and remove old scripts)');
  assert.equal(outcome.edited, false);
  assert.equal(outcome.moved, -1);
  assert.equal(outcome.offered, -1);
  assert.equal(outcome.note, 'This browser could not save the change, so the scripts stay on this device.');
  assert.equal(outcome.bad, true);
  assert.deepEqual(outcome.item, { name: 'Existing', text: 'kept words', folder: '', pinned: false });
  assert.deepEqual(outcome.names, ['Existing']);
  const after = await page.evaluate(() => {
    const out = {};
    for (const k of Object.keys(localStorage)) if (!k.startsWith('fill')) out[k] = localStorage.getItem(k);
    return out;
  });
  assert.deepEqual(after, before, 'storage as it was');
  await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('fill')) localStorage.removeItem(k); });
  await reload(page);
  assert.deepEqual(await listed(page), ['Existing']);
  await context.close();
});

test('guest drafts are offered to the account in the status box', async () => {
  const { context, page, errors } = await fixture();
  await page.evaluate(() => {
    T.lib.addToLibrary({ name: '<img src=x onerror="window.__fired=1">', text: 'draft one' });
    T.lib.addToLibrary({ name: 'Second draft', text: 'draft two' });
  });
  assert.equal(await page.isVisible('#guestOffer'), false, 'no offer while signed out');
  await page.evaluate((u) => T.lib.libAccount.signedIn(u), ALICE);
  assert.equal(await page.textContent('#guestOffer p'), '2 scripts on this device aren’t in your account yet.');
  await page.click('#guestOffer >> text=Add to my account');
  assert.equal(await page.textContent('#note'), 'Added 2 scripts to your account.');
  assert.equal(await page.isVisible('#guestOffer'), false);
  assert.deepEqual(await listed(page), ['<img src=x onerror="window.__fired=1">', 'Second draft']);
  const where = await page.evaluate((k) => ({
    guest: JSON.parse(localStorage.getItem('kv_library')).length,
    acct: JSON.parse(localStorage.getItem('ov_lib:' + k)).scripts.map((s) => s.dirty),
  }), ALICE.accountKey);
  assert.deepEqual(where, { guest: 0, acct: [true, true] });

  await page.evaluate(() => T.lib.libAccount.signedOut());
  await page.evaluate(() => T.lib.addToLibrary({ name: 'Later draft', text: 'three' }));
  await page.evaluate((u) => T.lib.libAccount.signedIn(u), ALICE);
  assert.equal(await page.textContent('#guestOffer p'), '1 script on this device isn’t in your account yet.');
  await page.click('#guestOffer >> text=Keep on this device only');
  assert.equal(await page.isVisible('#guestOffer'), false);
  await reload(page);
  await page.evaluate((u) => T.lib.libAccount.signedIn(u), ALICE);
  assert.equal(await page.isVisible('#guestOffer'), false, 'the choice is remembered');
  assert.deepEqual(await listed(page), ['<img src=x onerror="window.__fired=1">', 'Second draft', 'Later draft']);
  assert.equal(await page.evaluate(() => window.__fired || 0), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
