// The app bar on the workspace page in Chromium (an ordinary browser: no desktop layer): its
// signed-in check with answers arriving out of order, the partition it tells the library to
// show, the terms notice, the version badge, the page's own sign-out, and the library's
// sign-out function on the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { PRODUCT_NAME, VERSION } from '../lib/app-facts.mjs';
import { pauseAhead } from './lib/pause-clock.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ALICE = { accountKey: 'acct_alice_01', email: 'alice@example.com', emailVerified: true };
const BOB = { accountKey: 'acct_bob_0001', email: 'bob@example.com', emailVerified: true };

let server;
let browser;

before(async () => {
  ({ browser, server } = await startBrowserAndServer({ root: REPO, api: (req, res) => res.writeHead(200, { 'content-type': 'application/json' }).end('{}') }));
});

after(() => stopBrowserAndServer(browser, server));

const json = (status, body) => ({ status, contentType: 'application/json', body: typeof body === 'string' ? body : JSON.stringify(body) });

// Every GET /api/auth/me waits in `pending` until the test answers it.
async function barPage({ seed = {}, init, clock = false } = {}) {
  const opened = await openPage(browser, null, { init });
  const { page } = opened;
  if (clock) {
    await page.clock.install();
    // The page's time when the account check asked: a slow page load must not eat the wait.
    await page.addInitScript(() => {
      const own = window.fetch;
      window.fetch = function (input, ...rest) {
        const url = typeof input === 'string' ? input : input && input.url;
        if (url && url.includes('/api/auth/me') && window.__checkAskedAt === undefined) window.__checkAskedAt = Date.now();
        return own.call(this, input, ...rest);
      };
    });
  }
  const pending = [];
  const waiters = [];
  await page.route('**/api/auth/me', (route) => {
    pending.push(route);
    waiters.splice(0).forEach((w) => w());
  });
  await page.route('**/api/auth/logout', (route) => route.fulfill(json(200, { ok: true })));
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, seed);
  await page.goto(server.url + '/app/index.html');
  await page.waitForFunction(() => document.getElementById('verBadge')?.textContent !== '');
  // Wrap the library's account calls so the test sees which one the bar made.
  await page.evaluate(async () => {
    const { lib } = await import('/app/js/main.js');
    window.__lib = lib;
    window.__libCalls = [];
    for (const name of ['signedIn', 'signedOut', 'unreachable']) {
      const own = lib.libAccount[name];
      lib.libAccount[name] = (...a) => {
        window.__libCalls.push(name === 'signedIn' ? `signedIn ${a[0].email}` : name);
        return own(...a);
      };
    }
  });
  const nth = async (n) => {
    while (pending.length <= n) await new Promise((r) => waiters.push(r));
    return pending[n];
  };
  return { ...opened, nth, pending };
}

const check = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));
const libCalls = (page) => page.evaluate(() => window.__libCalls);
const waitCalls = (page, n) => page.waitForFunction((k) => window.__libCalls.length >= k, n);
const bar = (page) => page.evaluate(() => ({
  account: !document.getElementById('abAccount').hidden,
  signin: !document.getElementById('abSignin').hidden,
  signout: !document.getElementById('abSignout').hidden,
  hint: document.getElementById('phonePairHint').textContent,
  notice: !document.getElementById('legalNotice').hidden,
  shown: window.__lib.acct && window.__lib.libAuth === 'account' ? window.__lib.acct.key : window.__lib.libAuth,
}));

test('out-of-order answers: only the newest check changes anything', async () => {
  const cases = [
    { name: 'an older user answer after a newer sign-out', first: json(200, { user: ALICE }), second: json(401, { error: 'unauthorized' }), want: { calls: ['signedOut'], shown: 'guest', signin: true } },
    { name: 'an older answer for another account after a newer one', first: json(200, { user: ALICE }), second: json(200, { user: BOB, legal: { revision: 'r1' } }), want: { calls: ['signedIn bob@example.com'], shown: BOB.accountKey, signin: false } },
    { name: 'an older failure after a newer user answer', first: json(500, { error: 'boom' }), second: json(200, { user: BOB }), want: { calls: ['signedIn bob@example.com'], shown: BOB.accountKey, signin: false } },
  ];
  for (const c of cases) {
    const { context, page, nth, errors } = await barPage();
    const first = await nth(0); // the check at page start
    await check(page);
    const second = await nth(1);
    await second.fulfill(c.second);
    await waitCalls(page, 1);
    await first.fulfill(c.first);
    // A third check that fails proves the page has gone past the late answer.
    await check(page);
    await (await nth(2)).fulfill(json(502, 'bad gateway'));
    await waitCalls(page, 2);
    assert.deepEqual(await libCalls(page), [...c.want.calls, 'unreachable'], c.name);
    const b = await bar(page);
    assert.equal(b.shown, c.want.shown, c.name);
    assert.equal(b.signin, true, `${c.name}: a failed check shows Sign in`);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('what each answer tells the library and the bar', async () => {
  const cached = JSON.stringify({ v: 1, cursor: 3, mode: 'v2', scripts: [{ cid: 'c000000000000000000000001', serverId: 's1', name: 'Cached talk', text: 'hello there', count: 2, rev: 1 }], tombstones: [] });
  const seed = { ov_lib_active: JSON.stringify(ALICE.accountKey), [`ov_lib:${ALICE.accountKey}`]: cached };
  const cases = [
    { name: 'a user', answer: json(200, { user: ALICE, legal: { revision: 'r1' } }), call: 'signedIn alice@example.com', shown: ALICE.accountKey, bar: { account: true, signin: false, signout: true }, hint: 'You are signed in.' },
    { name: 'no user', answer: json(200, { legal: { revision: 'r1' } }), call: 'signedOut', shown: 'guest', bar: { account: false, signin: true, signout: false }, hint: 'Sign in on this reading device' },
    { name: '401', answer: json(401, { error: 'unauthorized' }), call: 'signedOut', shown: 'guest', bar: { signin: true } },
    { name: '403', answer: json(403, { error: 'forbidden' }), call: 'signedOut', shown: 'guest', bar: { signin: true } },
    { name: '500 keeps the cache in view', answer: json(500, { error: 'boom' }), call: 'unreachable', shown: 'offline', bar: { signin: true }, library: ['Cached talk'] },
    { name: 'a portal page is no answer', answer: { status: 200, contentType: 'text/html', body: '<html>Log in to the hotel wifi</html>' }, call: 'unreachable', shown: 'offline', bar: { signin: true } },
    { name: 'JSON that is not an object is no answer', answer: json(200, '"ok"'), call: 'unreachable', shown: 'offline', bar: { signin: true } },
  ];
  for (const c of cases) {
    const { context, page, nth } = await barPage({ seed });
    await (await nth(0)).fulfill(c.answer);
    await waitCalls(page, 1);
    assert.deepEqual(await libCalls(page), [c.call], c.name);
    await page.waitForFunction((want) => {
      const l = window.__lib;
      return (l.acct && l.libAuth === 'account' ? l.acct.key : l.libAuth) === want;
    }, c.shown);
    const b = await bar(page);
    for (const [k, v] of Object.entries(c.bar)) assert.equal(b[k], v, `${c.name}: ${k}`);
    if (c.hint) assert.equal(b.hint.startsWith(c.hint), true, c.name);
    if (c.library) assert.deepEqual(await page.evaluate(() => window.__lib.library.map((i) => i.name)), c.library, c.name);
    await context.close();
  }
});

test('a check that never answers gives up after 15 seconds: the library is told the service is unreachable', async () => {
  const { context, page, nth } = await barPage({ clock: true });
  await nth(0);
  const asked = await page.evaluate(() => window.__checkAskedAt);
  const pausedAt = await pauseAhead(page);
  // 14 seconds after the check asked, not after this test got round to looking.
  await page.clock.runFor(14000 - (pausedAt - asked));
  assert.deepEqual(await libCalls(page), []);
  await page.clock.runFor(1500);
  await waitCalls(page, 1);
  assert.deepEqual(await libCalls(page), ['unreachable']);
  assert.equal((await bar(page)).signin, true);
  await context.close();
});

test('the terms notice: dismissed per revision and copy', async () => {
  const copy = 'terms-2026-1';
  const cases = [
    { name: 'never dismissed', stored: {}, revision: 'r7', shown: true },
    { name: 'dismissed for this revision and copy', stored: { ov_legal_notice: '"r7"', ov_legal_notice_copy: `"${copy}"` }, revision: 'r7', shown: false },
    { name: 'a new revision', stored: { ov_legal_notice: '"r6"', ov_legal_notice_copy: `"${copy}"` }, revision: 'r7', shown: true },
    { name: 'a corrected copy under the same revision', stored: { ov_legal_notice: '"r7"', ov_legal_notice_copy: '"terms-2025-9"' }, revision: 'r7', shown: true },
  ];
  for (const c of cases) {
    const { context, page, nth } = await barPage({ seed: c.stored });
    await (await nth(0)).fulfill(json(200, { user: ALICE, legal: { revision: c.revision } }));
    await waitCalls(page, 1);
    assert.equal((await bar(page)).notice, c.shown, c.name);
    if (c.shown) {
      await page.click('#dismissLegalNotice');
      assert.equal((await bar(page)).notice, false, c.name);
      const kept = await page.evaluate(() => [localStorage.getItem('ov_legal_notice'), localStorage.getItem('ov_legal_notice_copy')]);
      assert.deepEqual(kept, [JSON.stringify(c.revision), JSON.stringify(copy)], c.name);
      // The next check of the same revision keeps it hidden; a signed-out answer hides it too.
      await check(page);
      await (await nth(1)).fulfill(json(200, { user: ALICE, legal: { revision: c.revision } }));
      await waitCalls(page, 2);
      assert.equal((await bar(page)).notice, false, c.name);
    }
    await context.close();
  }
});

test('the version badge, from the build facts', async () => {
  const { context, page, nth } = await barPage();
  assert.deepEqual(await page.evaluate(() => [verBadge.textContent, verBadge.title]), [`${VERSION} · beta`, `${PRODUCT_NAME} ${VERSION} (beta)`]);
  await (await nth(0)).fulfill(json(401, {}));
  await context.close();
});

test('the page sign-out: teardown, library to guest, logout, then the site root; a saving take stops it', async () => {
  const { context, page, nth } = await barPage();
  await (await nth(0)).fulfill(json(200, { user: ALICE }));
  await page.waitForFunction(() => !document.getElementById('abSignout').hidden && window.__lib.libAuth === 'account');

  await page.evaluate(async () => {
    const { signOutSteps } = await import('/app/js/shell/sign-out.js');
    window.__order = [];
    signOutSteps.setTeardown((bound) => { window.__order.push(`teardown ${bound}`); return Promise.resolve({ recordingSaved: false, recordingError: '' }); });
  });
  await page.click('#abSignout');
  await page.waitForFunction(() => document.getElementById('note').textContent !== '');
  const status = await page.evaluate(() => ({ text: note.textContent, bad: note.classList.contains('bad'), order: window.__order, auth: window.__lib.libAuth }));
  assert.deepEqual(status, { text: 'Your recording is still being saved. Sign out again once it has finished.', bad: true, order: ['teardown 30000'], auth: 'account' });

  const logout = page.waitForRequest('**/api/auth/logout');
  await page.evaluate(async () => {
    const { signOutSteps } = await import('/app/js/shell/sign-out.js');
    signOutSteps.setTeardown(() => Promise.resolve({ recordingSaved: true, recordingError: '' }));
    window.addEventListener('beforeunload', () => sessionStorage.setItem('left', JSON.stringify([window.__lib.libAuth, localStorage.getItem('ov_lib_active')])));
  });
  const nav = page.waitForURL(server.url + '/');
  await page.click('#abSignout');
  assert.equal((await logout).method(), 'POST');
  await nav;
  assert.deepEqual(JSON.parse(await page.evaluate(() => sessionStorage.getItem('left'))), ['guest', '""']);
  await context.close();
});

test('the library\'s sign-out hook, the first, leaves the account for the guest library', async () => {
  const { context, page, nth } = await barPage();
  await (await nth(0)).fulfill(json(200, { user: ALICE }));
  await page.waitForFunction(() => window.__lib.libAuth === 'account');
  const got = await page.evaluate(async () => {
    const { signOutSteps } = await import('/app/js/shell/sign-out.js');
    const answer = await signOutSteps.hooks()[0]();
    return { answer: answer ?? null, auth: window.__lib.libAuth, active: localStorage.getItem('ov_lib_active'), hooks: signOutSteps.hooks().length };
  });
  assert.deepEqual(got, { answer: null, auth: 'guest', active: '""', hooks: 2 });
  await context.close();
});
