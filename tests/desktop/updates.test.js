// The update check in the real binary against the update-feed double: the start-up check
// stages a signed release and the page shows its note, the menu's check reaches the page's
// notice, a reload still shows the note, and the next launch from this build folder leaves
// the folder alone. Without a feed the user is told so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startUpdateFeed } from '../doubles/update-feed/index.js';
import { dataFolder } from '../lib/app-facts.mjs';

let feed;
before(async () => { feed = await startUpdateFeed(); });
after(async () => { await feed?.close(); });

const feedEnv = () => ({ OV_TEST_UPDATE_FEED: `${feed.url}/latest.json`, OV_TEST_UPDATE_PUBKEY: feed.keys.good.pubkey });
const noteText = (app) => app.eval(`const n = document.getElementById('kv-update-note'); return n ? n.textContent : null;`);
const noticeText = (app) => app.eval(`const n = document.getElementById('kv-notice'); return n ? n.textContent : null;`);
const noteParentHasToggle = (app) =>
  app.eval(`const n = document.getElementById('kv-update-note'); return !!(n && n.parentNode.contains(document.getElementById('kv-top')));`);

test('a signed release is staged at start, announced, reported by the menu and shown again after a reload', async () => {
  feed.publish({ version: '1.5.16' });
  const app = await launchApp({ env: feedEnv() });
  try {
    await app.ready('main');
    await app.waitFor(() => app.stdout.includes('[updater] 1.5.16 staged; applies on next launch\n'));
    await app.waitFor(async () => (await noteText(app)) === 'Version 1.5.16 ready \u2014 restart to apply');
    assert.ok(await noteParentHasToggle(app));
    assert.equal(await app.eval(`return document.querySelectorAll('#kv-update-note').length`), 1);

    await app.request('menu', { item: 'updates' });
    await app.waitFor(async () => (await noticeText(app)) === 'Version 1.5.16 downloaded \u2014 restart Orlavoce to apply it.');

    await app.eval('window.__beforeReload = true; location.reload(); return true;').catch(() => {});
    await app.waitFor(() => app.eval(`if (window.__beforeReload || document.readyState !== 'complete') return null;
      const n = document.getElementById('kv-update-note'); return n ? n.textContent : null;`), { timeout: 20000 })
      .then((text) => assert.equal(text, 'Version 1.5.16 ready \u2014 restart to apply'));
    // Only one package was fetched: the menu's check found it staged.
    assert.equal(feed.log.filter((r) => r.path.startsWith('/pkg/')).length, 1);
  } finally {
    await app.quit();
  }

  // The next launch from this build folder does not replace it.
  fs.rmSync(path.join(app.dir, 'control.sock'), { force: true });
  const again = await launchApp({ home: app.dir, env: feedEnv() });
  try {
    await again.ready('main');
    await again.waitFor(() => /\[updater\] 1\.5\.16 is staged in .*; this copy runs from a build folder/.test(again.stdout));
    assert.ok(fs.existsSync(path.join(dataFolder(app.dir), 'updates', 'staged.json')));
  } finally {
    await again.quit();
  }
});

// A build without a feed (or, in a build folder configured before feeds were optional, without
// a key) cannot check, and says why.
const NOT_SET_UP = /^(No update feed is configured for this build\.|This build has no update signing key, so it cannot check for updates\.)$/;

test('without a configured feed the start-up check and the menu say so', async () => {
  const app = await launchApp();
  try {
    await app.ready('main');
    const line = await app.waitFor(() => app.stdout.split('\n').find((l) => l.startsWith('[updater] ')));
    assert.match(line.slice('[updater] skipped: '.length), NOT_SET_UP);
    assert.ok(line.startsWith('[updater] skipped: '));
    await app.request('menu', { item: 'updates' });
    const notice = await app.waitFor(() => noticeText(app));
    assert.ok(notice.startsWith('Could not check for updates: '), notice);
    assert.match(notice.slice('Could not check for updates: '.length), NOT_SET_UP);
    assert.equal(await noteText(app), null);
  } finally {
    await app.quit();
  }
});
