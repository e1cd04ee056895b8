// The real program started without its overlay window (the test build's OV_TEST_WITHOUT_WINDOW):
// it still starts, every overlay-window command the workspace calls is refused with "overlay
// window not found", and the workspace's Pop out logs that refusal and keeps the reader usable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp } from './lib/app.mjs';

const NOT_FOUND = 'overlay window not found';

let app;
before(async () => {
  app = await launchApp({ env: { OV_TEST_WITHOUT_WINDOW: 'overlay', OV_TEST_CONSOLE: '1' } });
  await app.ready('main');
});
after(async () => { await app?.quit(); });

test('the program starts with the workspace alone', async () => {
  assert.equal((await app.window('overlay')).exists, false);
  assert.equal((await app.window('main')).visible, true);
  // The desktop layer asks for the overlay window's bounds at load, and logs the refusal (the
  // page's console goes to standard error with OV_TEST_CONSOLE).
  await app.waitFor(() => app.stderr.includes(`overlay_bounds failed ${NOT_FOUND}`));
});

test('every overlay-window command is refused with "overlay window not found", before its arguments are read', async () => {
  const calls = [
    ['overlay_show', { focus: false }],
    ['overlay_show', { focus: true }],
    ['overlay_hide', {}],
    ['overlay_focus', {}],
    ['overlay_bounds', {}],
    ['overlay_set_size', { width: 640, height: 360 }],
    ['overlay_set_size', {}],
    ['overlay_set_position', { x: 40, y: 30 }],
    ['overlay_set_position', { x: 'left' }],
    ['overlay_set_always_on_top', { onTop: true }],
  ];
  for (const [cmd, args] of calls) {
    assert.deepEqual(await app.call(cmd, args), { error: NOT_FOUND }, `${cmd} ${JSON.stringify(args)}`);
  }
});

test('Pop out logs the refusal, and Read here brings the reader back inline on the same script', async () => {
  const opened = await app.eval(`
    const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor({ id: 'no-overlay', name: 'No overlay window', text: Array.from({ length: 40 }, (_, i) => 'word' + i).join(' ') });`);
  assert.equal(opened, true);
  const press = () => app.eval(`const b = document.getElementById('reopenBtn'); b.click(); return b.textContent;`);
  assert.equal(await press(), 'Read here');
  await app.waitFor(() => app.stderr.includes(`overlay_show failed ${NOT_FOUND}`));
  assert.equal(await press(), 'Pop out');
  const inline = await app.eval(`return {
    poppedOut: document.getElementById('controlView').classList.contains('popped-out'),
    words: document.querySelectorAll('#previewText .w[data-i]').length,
  };`);
  assert.deepEqual(inline, { poppedOut: false, words: 40 });
});
