// A take cut off by the program being killed (kill -9, as a crash or a power cut would) is not
// lost: it streamed into a hidden part file beside the chosen name, and the next start puts it
// under that name, tells the user where it is and writes it to the diagnostics log. The
// recovered file plays. WebKit's mock camera and microphone record the take.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { DEADLINE_MS } from '../lib/wait.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const hidden = (folder) => fs.readdirSync(folder).filter((n) => /^\.orlavoce-[0-9a-f]{8}\.part$/.test(n));

test('a take killed mid-recording is recovered under its chosen name at the next start, and plays', async () => {
  const home = tempFolder('ov-recovery-');
  const data = path.join(home, 'data', 'net.kelvara.desktop');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'media-access.json'), JSON.stringify({ audio: 'authorized', video: 'authorized' }));
  const videos = path.join(home, 'Videos');
  fs.mkdirSync(videos);
  const target = path.join(videos, 'Interview take.webm');

  const first = await launchApp({ home, env: { OV_TEST_MOCK_CAPTURE: '1' } });
  try {
    await first.ready('main');
    await first.request('save-dialog', { answer: target });
    await first.eval(`
      const section = await import('/js/recording/recording-section-view.js');
      section.connectTakes({ putTake: async () => {} });
      const dest = document.getElementById('recordDestination');
      if (![...dest.options].some((o) => o.value === 'file')) dest.add(new Option('Choose a file', 'file'));
      dest.value = 'file';
      const t = await import('/js/reader/transport-view.js');
      return t.openReaderFor({ id: 'recovery', name: 'Interview', text: 'one two three four five' });`);
    const rec = (js) => first.eval(`const { recording } = await import('/js/recording/recording-section-view.js'); ${js}`);
    assert.equal(await rec(`return recording.startCamera('')`), true);
    await rec(`recording.startRecording(); return true;`);
    await first.waitFor(() => rec(`return recording.phase === 'recording'`), { timeout: 20000 });
    // A few seconds of video have reached the hidden part file.
    await first.waitFor(() => {
      const part = hidden(videos)[0];
      return part && fs.statSync(path.join(videos, part)).size > 200000;
    }, { timeout: 30000 });
    first.child.kill('SIGKILL');
    await first.exited;
  } finally {
    await first.quit();
  }
  assert.equal(fs.existsSync(target), false, 'nothing under the chosen name yet');
  assert.equal(hidden(videos).length, 1, 'the take is in its hidden part file');

  fs.rmSync(path.join(home, 'control.sock'), { force: true }); // left by the killed program
  const second = await launchApp({ home });
  try {
    await second.ready('main');
    await second.waitFor(() => fs.existsSync(target), { timeout: DEADLINE_MS });
    assert.deepEqual(hidden(videos), [], 'no hidden part is left behind');
    const told = await second.waitFor(async () => (await second.request('questions')).find((q) => q.title === 'Recording recovered'));
    assert.match(told.detail, /Orlavoce stopped while a take was being recorded/);
    assert.ok(told.detail.includes(target), told.detail);
    const log = fs.readFileSync(path.join(home, 'state', 'net.kelvara.desktop', 'logs', 'diagnostics.jsonl'), 'utf8');
    const line = log.split('\n').filter(Boolean).map((l) => JSON.parse(l)).find((l) => l.e === 'recording.recovered');
    assert.ok(line && line.name === 'chosen' && line.kb > 100, log);
  } finally {
    await second.quit();
  }
  const out = execFileSync('gst-discoverer-1.0', ['-v', target], { encoding: 'utf8', timeout: 60000 });
  assert.match(out, /video codec: VP8 video/);
});
