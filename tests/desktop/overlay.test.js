// The overlay window's commands in the real binary: show without focus, keep-above, size and
// position rules, the close that only hides, and the events the overlay window may send.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { launchApp } from './lib/app.mjs';

const CONFIG = JSON.parse(fs.readFileSync(new URL('../../config/app.json', import.meta.url), 'utf8'));
const OVERLAY = CONFIG.windows.find((w) => w.label === 'overlay');

let app;
before(async () => {
  app = await launchApp();
  await app.ready('main');
  await app.ready('overlay');
});
after(async () => { await app?.quit(); });

const call = (cmd, args, window) => app.call(cmd, args, window);

// The title of the topmost of the program's two windows, as the window manager stacks them.
function topWindow() {
  const stacking = execFileSync('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], { encoding: 'utf8' });
  const ids = (stacking.split('#')[1] || '').split(',').map((v) => v.trim()).filter(Boolean);
  const title = (id) => { try { return execFileSync('xdotool', ['getwindowname', String(parseInt(id, 16))], { encoding: 'utf8' }).trim(); } catch { return ''; } };
  return ids.map(title).filter((t) => t === CONFIG.windows[0].title || t === OVERLAY.title).at(-1);
}

test('overlay_show without focus shows the overlay window above the workspace and leaves the keyboard in "main"', async () => {
  await app.waitFor(async () => (await app.window('main')).focused);
  const shown = await call('overlay_show', { focus: false });
  assert.deepEqual(Object.keys(shown.value).sort(),
    ['decorated', 'focused', 'height', 'inner_height', 'inner_width', 'visible', 'width', 'x', 'y']);
  assert.equal(shown.value.visible, true);
  assert.equal(shown.value.decorated, true);
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await app.wmSettled('overlay');
  assert.equal((await app.window('main')).focused, true);
  assert.equal((await app.window('overlay')).focused, false);
  await app.waitFor(() => topWindow() === OVERLAY.title);
  // Raised, not activated: the keyboard is still in the workspace.
  await app.wmSettled('overlay');
  assert.equal((await app.window('main')).focused, true);
  const measured = await call('overlay_bounds', {}, 'overlay');
  assert.equal(measured.value.visible, true);
  assert.ok(measured.value.width >= measured.value.inner_width);
});

test('keep-above is set, cleared, and survives hiding and showing again', async () => {
  assert.deepEqual(await call('overlay_set_always_on_top', { onTop: true }), { value: null });
  assert.equal((await app.window('overlay')).keepAbove, true);
  assert.deepEqual(await call('overlay_hide'), { value: null });
  await app.waitFor(async () => !(await app.window('overlay')).visible);
  await call('overlay_show', { focus: false });
  assert.equal((await app.window('overlay')).keepAbove, true);
  await call('overlay_set_always_on_top', { onTop: false });
  assert.equal((await app.window('overlay')).keepAbove, false);
  assert.match((await call('overlay_set_always_on_top', { onTop: 'yes' })).error, /^invalid args `onTop` for command `overlay_set_always_on_top`/);
});

// Waits until the overlay window's bounds meet `met`; when they never do, the failure names what
// was waited for and shows the bounds last seen.
const boundsWhere = async (what, met) => {
  let seen;
  try {
    return await app.waitFor(async () => {
      seen = (await call('overlay_bounds')).value;
      return met(seen) ? seen : null;
    });
  } catch (e) {
    throw new Error(`${what}: last seen ${JSON.stringify(seen)} (${e.message})`);
  }
};
const outerIs = (width, height) => boundsWhere(`outer size ${width}x${height}`, (b) => b.width === width && b.height === height);

test('a size asked for is the window\'s outer size, so a remembered box never grows by its frame', async () => {
  await call('overlay_show', { focus: false });
  await call('overlay_set_size', { width: 700, height: 500 });
  const b = await outerIs(700, 500);
  assert.ok(b.inner_height < b.height, `a title bar is there: ${JSON.stringify(b)}`);
  // Each time it opens, the overlay window is sized to the box it remembered from the last one.
  for (let i = 0; i < 2; i++) {
    const seen = (await call('overlay_bounds')).value;
    await call('overlay_set_size', { width: seen.width, height: seen.height });
    await app.wmSettled('overlay');
    await outerIs(700, 500);
  }
});

test('sizes are kept above the minimum and positions on a screen', async () => {
  await call('overlay_set_size', { width: 640, height: 480 });
  await outerIs(640, 480);
  await call('overlay_set_size', { width: 100, height: 80 });
  // The outer size follows the request at once, the content area only once the toolkit has
  // given the window its new allocation; wait until the content area itself has shrunk.
  const small = await boundsWhere('shrunk content area',
    (b) => b.width < 640 && b.inner_width < 600 && b.inner_height < 400);
  // Brought up to the overlay window's configured minimum, its content area included.
  assert.ok(small.inner_width >= OVERLAY.minWidth && small.inner_height >= OVERLAY.minHeight, JSON.stringify(small));
  assert.ok(small.inner_width <= OVERLAY.minWidth + 2, JSON.stringify(small));
  await call('overlay_set_size', { width: 640, height: 480 });

  const moved = async (x, y, ex, ey) => {
    await call('overlay_set_position', { x, y });
    await boundsWhere(`moved to ${ex},${ey} when asked for ${x},${y}`,
      (b) => Math.abs(b.x - ex) <= 1 && Math.abs(b.y - ey) <= 1);
  };
  await moved(300, 200, 300, 200);
  await moved(1440 + 2000, 200, 1440 - 160, 200);     // beyond the right edge: 160 units left on
  await moved(300, -10, 300, -10);                     // 10 above the top: kept
  await moved(300, -50, 300, 0);                       // 50 above: brought to the top edge
  assert.match((await call('overlay_set_position', { x: 'a', y: 0 })).error, /^invalid args `x` for command `overlay_set_position`/);
});

// A size and then a position asked for without waiting in between, as when the overlay window is
// put on its remembered box again while the last round's resize is still on its way: a box that
// grows past a screen edge from where the window was still goes where it was asked.
test('a position asked for right after a size is where the window goes, also when the box runs off the screen', async () => {
  const place = (box) => app.eval(`const core = window.__OVHOST__.core;
    core.invoke('overlay_set_size', { width: ${box.width}, height: ${box.height} });
    await core.invoke('overlay_set_position', { x: ${box.x}, y: ${box.y} });
    return true;`);
  const placed = (box) => boundsWhere(`placed at ${JSON.stringify(box)}`, (b) => b.width === box.width && b.height === box.height
    && Math.abs(b.x - box.x) <= 1 && Math.abs(b.y - box.y) <= 1);
  await call('overlay_show', { focus: false });
  const small = { x: 100, y: 100, width: 340, height: 240 };
  for (const box of [
    { x: 1100, y: 200, width: 640, height: 480 },   // its right part off the screen
    { x: 200, y: 600, width: 640, height: 480 },    // its lower part off the screen
  ]) {
    await place(small);
    await placed(small);
    await place(box);
    await placed(box);
  }
});

test('closing the overlay window only hides it, and "main" hears "kv:overlay-close"', async () => {
  await app.eval(`window.__closes = [];
    await window.__OVHOST__.event.listen('kv:overlay-close', (e) => window.__closes.push(e.payload));
    return true;`);
  await call('overlay_show', { focus: false });
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await app.close('overlay');
  await app.waitFor(async () => !(await app.window('overlay')).visible);
  assert.equal((await app.window('overlay')).exists, true);
  await app.waitFor(() => app.eval('return window.__closes.length === 1'));
  assert.deepEqual(await app.eval('return window.__closes'), [null]);
  // Shown again, it is the same window with its page still loaded.
  await call('overlay_show', { focus: false });
  await app.waitFor(async () => (await app.window('overlay')).visible);
  assert.equal(await app.eval('return !!window.__OVHOST__', 'overlay'), true);
  await call('overlay_hide');
});

test('the overlay window may send its reports but cannot impersonate other senders', async () => {
  await app.eval(`window.__keys = [];
    await window.__OVHOST__.event.listen('kv:overlay-key', (e) => window.__keys.push([e.payload, e.source]));
    return true;`);
  const emit = (event, payload) => app.eval(`try { await window.__OVHOST__.event.emitTo('main', ${JSON.stringify(event)}, ${JSON.stringify(payload)}); return 'sent'; }
    catch (e) { return String(e); }`, 'overlay');
  assert.equal(await emit('kv:overlay-key', { key: 'ArrowDown', code: 'ArrowDown' }), 'sent');
  await app.waitFor(() => app.eval('return window.__keys.length === 1'));
  assert.deepEqual(await app.eval('return window.__keys'), [[{ key: 'ArrowDown', code: 'ArrowDown' }, 'overlay']]);
  for (const event of ['kv:overlay-close', 'kv:menu', 'kv:doc', 'kv-session-end'])
    assert.equal(await emit(event, null), `event ${event} may not be sent from overlay`);
});
