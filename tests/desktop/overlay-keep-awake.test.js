// set_keep_awake in the real binary against fake ScreenSaver (session bus) and logind
// (system bus) services, each on a private bus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startBus, startFake, readLog } from './lib/buses.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

let session, system, app, dir;
const fakes = [];
before(async () => {
  dir = tempFolder('ov-keepawake-');
  session = await startBus();
  system = await startBus();
  app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: session.address, DBUS_SYSTEM_BUS_ADDRESS: system.address } });
  await app.ready('main');
});
after(async () => {
  await app?.quit();
  for (const f of fakes) await f.stop();
  await session?.stop();
  await system?.stop();
});

const call = (cmd, args) => app.call(cmd, args);
const keepAwake = (on) => call('set_keep_awake', { on });
const calls = (log) => readLog(log).map((l) => `${l.service} ${l.method} ${JSON.stringify(l.args)}`);

async function withFakes(name, modes, body) {
  const log = path.join(dir, `${name}.log`);
  const ss = modes.screensaver === 'absent' ? null : await startFake('screensaver', session, log, modes.screensaver);
  const ld = modes.logind === 'absent' ? null : await startFake('logind', system, log, modes.logind);
  try {
    await body(log);
  } finally {
    await ss?.stop();
    await ld?.stop();
  }
}

test('on takes the display and idle inhibitors once; off gives both back', async () => {
  await withFakes('normal', {}, async (log) => {
    assert.deepEqual(await keepAwake(true), { value: true });
    assert.deepEqual(await keepAwake(true), { value: true });
    assert.deepEqual(calls(log), [
      'screensaver Inhibit ["Orlavoce","Orlavoce session in progress"]',
      'logind Inhibit ["idle","Orlavoce","Orlavoce session in progress","block"]',
    ]);
    assert.deepEqual(await keepAwake(false), { value: false });
    assert.deepEqual(await keepAwake(false), { value: false });
    await app.waitFor(() => calls(log).length === 4);
    assert.deepEqual(calls(log).slice(2).sort(), ['logind released [1]', 'screensaver UnInhibit [1]']);
  });
});

test('a refused idle inhibitor answers "system: " and gives the display one back', async () => {
  await withFakes('refused', { logind: 'refuse' }, async (log) => {
    const r = await keepAwake(true);
    assert.match(r.error, /^system: .*inhibiting refused by the test/);
    assert.deepEqual(calls(log), [
      'screensaver Inhibit ["Orlavoce","Orlavoce session in progress"]',
      'logind Inhibit ["idle","Orlavoce","Orlavoce session in progress","block"]',
      'screensaver UnInhibit [1]',
    ]);
    assert.deepEqual(await keepAwake(false), { value: false });
  });
});

test('without a screensaver service the call fails at once with "system: " and holds nothing', async () => {
  await withFakes('absent', { screensaver: 'absent' }, async (log) => {
    const started = Date.now();
    const r = await keepAwake(true);
    assert.match(r.error, /^system: /);
    assert.ok(Date.now() - started < 3000, 'the main loop was not held up');
    assert.deepEqual(calls(log), []);
    assert.deepEqual(await keepAwake(false), { value: false });
  });
});
