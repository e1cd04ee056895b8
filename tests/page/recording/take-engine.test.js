// The take engine with fake recorders, sinks and clock: phases, where a take goes, splitting
// into parts, and that a take is never reported saved when it is not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setupTake, flush } from './harness.mjs';
import { loadSections } from '../desktop/fake-host.mjs';
import { takeBase, clockLabel, partCaps, TEXT } from '../../../app/js/recording/take-engine.js';

// The desktop's own whole-file facade over a native save_recording that answers `answer()`:
// a path when saved, null when the dialog was cancelled; a throw is a failed save.
function desktopNativeSave(answer) {
  const saved = [];
  const { win } = loadSections(['handle', 'recording-save'], {
    answer: (cmd, args) => {
      if (cmd !== 'save_recording') return null;
      saved.push(args);
      return answer();
    },
  });
  const save = win.KV_NATIVE_SAVE;
  save.saved = saved;
  return save;
}

const REMAINS = TEXT.remains;

async function record(s, chunks) {
  const start = s.engine.startRecording();
  await start;
  for (const size of chunks) s.recorders.made.at(-1)?.chunk(size);
  await flush();
}

async function stop(s) {
  s.engine.stopRecording();
  await flush(30);
  await s.engine.settled();
  await flush();
}

test('take names: the script name kept for the file system, then the UTC time', () => {
  const at = Date.UTC(2026, 2, 9, 14, 5, 33);
  const rows = [
    ['Q&A: Intro / Part 1', 'QA-Intro-Part-1-2026-03-09-14-05-33'],
    ['', 'orlavoce-2026-03-09-14-05-33'],
    [null, 'orlavoce-2026-03-09-14-05-33'],
    ['Überblick — Café Nº 2', 'Überblick-Café-Nº-2-2026-03-09-14-05-33'],
    ['  many   spaces\there ', 'many-spaces-here-2026-03-09-14-05-33'],
    ['../../etc/passwd', 'etcpasswd-2026-03-09-14-05-33'],
    ['***', 'orlavoce-2026-03-09-14-05-33'],
    ['x'.repeat(80), `${'x'.repeat(60)}-2026-03-09-14-05-33`],
    ['日本語のスクリプト', '日本語のスクリプト-2026-03-09-14-05-33'],
  ];
  for (const [name, want] of rows) assert.equal(takeBase(name, at), want, String(name));
});

test('the take clock reads minutes and seconds, minutes not capped', () => {
  const rows = [[0, '00:00'], [999, '00:00'], [61000, '01:01'], [6000000, '100:00'], [-5, '00:00']];
  for (const [ms, want] of rows) assert.equal(clockLabel(ms), want);
});

test('part caps with and without the test cap', () => {
  assert.deepEqual(partCaps(undefined), { library: 134217728, warn: 734003200, memory: 1468006400 });
  assert.deepEqual(partCaps(1048576), { library: 1048576, warn: 629145.6, memory: 1048576 });
  assert.deepEqual(partCaps(-1), partCaps(undefined));
});

test('phases of a streamed take: starting, recording, saving, idle; the file keeps every chunk', async () => {
  const s = setupTake();
  const phases = [];
  const p = s.engine.startRecording();
  phases.push(s.engine.phase);
  await p;
  phases.push(s.engine.phase);
  for (const size of [100, 200, 300]) s.recorders.made[0].chunk(size);
  await flush();
  s.engine.stopRecording();
  phases.push(s.engine.phase);
  await flush(30);
  phases.push(s.engine.phase);
  assert.deepEqual(phases, ['starting', 'recording', 'saving', 'idle']);
  const file = s.stream.files.get('/videos/QA-Intro-Part-1-2026-03-09-14-05-33.webm');
  assert.deepEqual(file, { bytes: 600, done: true });
  assert.equal(s.recorders.made[0].slice, 1000);
  assert.equal(s.engine.failure, '');
  assert.ok(s.events.includes('kv-recording-start'));
  assert.ok(s.events.indexOf('kv-recording-end') > s.events.indexOf('kv-recording-start'));
  assert.ok(s.events.includes('studio closed'));
  const recs = [...s.takes.takes.values()];
  assert.equal(recs.length, 1);
  assert.equal(recs[0].path, '/videos/QA-Intro-Part-1-2026-03-09-14-05-33.webm');
  assert.equal(recs[0].status, 'saved');
  assert.equal(recs[0].bytes, 600);
  assert.ok(s.messages.some(([m, bad]) => m === 'Recording saved to your chosen file (0.0 MB).' && !bad), JSON.stringify(s.messages));
  assert.equal(s.statuses.at(-1), 'Ready to record');
});

test('where a take goes', async () => {
  const picker = async () => { const e = new Error('no'); e.name = 'AbortError'; throw e; };
  const brokenPicker = async () => { throw new Error('disk gone'); };
  const rows = [
    { name: 'file with the native facade', opts: {}, want: 'native' },
    { name: 'library', opts: { destination: 'library' }, want: 'library' },
    { name: 'no facade, no picker: memory', opts: { stream: null }, want: 'memory' },
    { name: 'picker cancelled: no take', opts: { stream: null, picker }, want: 'cancelled' },
    { name: 'picker failed: memory', opts: { stream: null, picker: brokenPicker }, want: 'memory' },
  ];
  for (const row of rows) {
    const s = setupTake(row.opts);
    await record(s, [1000]);
    const started = s.recorders.made.length === 1;
    await stop(s);
    let got;
    if (!started) got = 'cancelled';
    else if (s.downloads.length) got = 'memory';
    else if (s.stream && s.stream.files.size) got = 'native';
    else if (s.takes.chunks.length) got = 'library';
    assert.equal(got, row.want, row.name);
    assert.equal(s.engine.phase, 'idle', row.name);
    if (row.want === 'cancelled') {
      assert.equal(s.engine.failure, '', row.name);
      assert.equal(s.takes.takes.size, 0, row.name);
      assert.ok(!s.messages.some(([, bad]) => bad), `${row.name}: ${JSON.stringify(s.messages)}`);
    }
    if (row.opts.picker === brokenPicker) {
      assert.ok(s.messages.some(([m]) => m === 'The file you chose could not be opened (disk gone). This take will record to memory and download when you stop.'));
    }
  }
});

test('cancelling the native save dialog starts no take and leaves no file', async () => {
  const s = setupTake({ streamSave: { cancel: true } });
  await s.engine.startRecording();
  assert.equal(s.engine.phase, 'idle');
  assert.equal(s.recorders.made.length, 0);
  assert.equal(s.stream.files.size, 0);
  assert.equal(s.engine.failure, '');
  assert.ok(s.events.includes('kv-recording-end'));
});

test('a take that captured no bytes is a failure, never saved; its empty file is removed', async () => {
  const rows = [
    { name: 'native', opts: {} },
    { name: 'library', opts: { destination: 'library' } },
    { name: 'memory', opts: { stream: null } },
  ];
  for (const row of rows) {
    const s = setupTake(row.opts);
    await record(s, []);
    await stop(s);
    assert.equal(s.engine.failure, TEXT.noData, row.name);
    assert.deepEqual(s.messages.at(-1), [TEXT.noData + REMAINS, true], row.name);
    assert.ok(!s.messages.some(([m]) => /saved/.test(m)), `${row.name}: ${JSON.stringify(s.messages)}`);
    if (row.name === 'native') {
      assert.ok(s.stream.log.includes('abort'));
      assert.equal(s.stream.files.size, 0);
      assert.equal(s.takes.takes.size, 0);
    }
    if (row.name === 'library') assert.equal([...s.takes.takes.values()][0].status, 'empty');
    if (row.name === 'memory') assert.equal(s.downloads.length, 0);
  }
});

test('a memory take whose native save dialog was cancelled never says saved', async () => {
  const s = setupTake({ stream: null, nativeSave: desktopNativeSave(() => null) });
  await record(s, [5000]);
  await stop(s);
  assert.match(s.engine.failure, /^Recording was not saved to a file: the save dialog was cancelled\./);
  assert.ok(!s.messages.some(([m]) => /saved \(/.test(m)), JSON.stringify(s.messages));
  assert.equal(s.downloads.length, 0);
  assert.equal(s.takes.blobs.length, 1, 'a copy stays in Recordings');
});

test('a memory take saved natively, or downloaded when the native save fails', async () => {
  const rows = [
    { name: 'saved', answer: () => '/videos/take.webm', want: 'Recording saved (0 MB).', download: 0 },
    { name: 'failed', answer: () => { throw 'cannot write /videos: No space left on device'; }, want: 'Recording is downloading as QA-Intro-Part-1-2026-03-09-14-05-33.webm (0 MB) and is kept in Recordings.', download: 1 },
  ];
  for (const row of rows) {
    const s = setupTake({ stream: null, nativeSave: desktopNativeSave(row.answer) });
    await record(s, [5000]);
    await stop(s);
    assert.equal(s.engine.failure, '', row.name);
    assert.ok(s.messages.some(([m]) => m === row.want), `${row.name}: ${JSON.stringify(s.messages)}`);
    assert.equal(s.downloads.length, row.download, row.name);
    assert.equal(s.events.some((e) => e.startsWith('native-save-failed')), row.name === 'failed', row.name);
  }
});

test('a library take over the cap splits into parts named -part2, -part3; every part ends saved', async () => {
  const s = setupTake({ destination: 'library', cap: 1000 });
  await s.engine.startRecording();
  for (let i = 0; i < 7; i++) {
    s.recorders.made.at(-1).chunk(400);
    await flush(20);
  }
  await stop(s);
  const recs = [...s.takes.takes.values()].sort((a, b) => a.name.localeCompare(b.name));
  const base = 'QA-Intro-Part-1-2026-03-09-14-05-33';
  assert.deepEqual(recs.map((r) => r.name), [`${base}-part2.webm`, `${base}-part3.webm`, `${base}.webm`]);
  assert.deepEqual(recs.map((r) => r.status), ['saved', 'saved', 'saved']);
  assert.equal(recs.reduce((n, r) => n + r.bytes, 0), 2800);
  assert.ok(s.events.includes('recording-part {"part":2}'));
  assert.ok(s.events.includes('recording-part {"part":3}'));
  assert.equal(s.engine.phase, 'idle');
  assert.equal(s.engine.failure, '');
});

test('a streamed take is never split, however long', async () => {
  const s = setupTake({ cap: 1000 });
  await record(s, [900, 900, 900, 900]);
  await stop(s);
  assert.equal(s.recorders.made.length, 1);
  assert.equal(s.stream.files.size, 1);
});

test('a next part whose recorder cannot start leaves the current part recording, never split again', async () => {
  const s = setupTake({ destination: 'library', cap: 1000, recorder: { failCreateAt: 2 } });
  await s.engine.startRecording();
  for (let i = 0; i < 4; i++) {
    s.recorders.made[0].chunk(600);
    await flush(20);
  }
  assert.equal(s.engine.phase, 'recording');
  await stop(s);
  const recs = [...s.takes.takes.values()];
  assert.equal(recs.filter((r) => r.name.includes('-part')).length, 0, 'the abandoned part left no record');
  assert.equal(recs.length, 1);
  assert.equal(recs[0].bytes, 2400);
});

test('failures during a take stop it and are reported with what remains', async () => {
  const rows = [
    {
      name: 'storage full in the library',
      opts: { destination: 'library', takes: { failWriteAt: 2 } },
      act: (s) => { s.recorders.made[0].chunk(10); s.recorders.made[0].chunk(10); },
      want: 'Recording could not be finalised: Device storage could not accept the full take',
      status: 'interrupted',
    },
    {
      name: 'a chunk the native file refuses',
      opts: { streamSave: { failChunkAt: 2 } },
      act: (s) => { s.recorders.made[0].chunk(10); s.recorders.made[0].chunk(10); },
      want: 'Recording could not be finalised: No space left on device',
    },
    {
      name: 'camera unplugged',
      opts: {},
      act: (s) => { s.recorders.made[0].chunk(10); s.recorders.made[0].stream.getVideoTracks()[0].end(); },
      want: TEXT.trackEnded,
    },
    {
      name: 'recorder error',
      opts: {},
      act: (s) => { s.recorders.made[0].chunk(10); s.recorders.made[0].onerror({}); },
      want: TEXT.recorderError,
    },
  ];
  for (const row of rows) {
    const s = setupTake(row.opts);
    await s.engine.startRecording();
    row.act(s);
    await flush(30);
    await s.engine.settled();
    await flush(10);
    assert.equal(s.engine.phase, 'idle', row.name);
    assert.equal(s.engine.failure, row.want, row.name);
    assert.deepEqual(s.messages.at(-1), [row.want + REMAINS, true], row.name);
    if (row.status) assert.equal([...s.takes.takes.values()][0].status, row.status, row.name);
  }
});

test('start failures end in idle with their message, and the opened sink is given up', async () => {
  const rows = [
    { name: 'no camera', opts: {}, before: (s) => { s.cam.stream = null; }, failure: '', message: TEXT.chooseCamera },
    { name: 'microphone refused', opts: { noMic: true, micRefused: true }, failure: 'Permission denied' },
    { name: 'recorder unsupported', opts: { recorder: { failCreateAt: 1 } }, failure: TEXT.unsupported },
    { name: 'recorder will not start', opts: { recorder: { failStart: true } }, failure: 'start refused' },
  ];
  for (const row of rows) {
    const s = setupTake(row.opts);
    row.before?.(s);
    await s.engine.startRecording();
    await flush();
    assert.equal(s.engine.phase, 'idle', row.name);
    assert.equal(s.engine.failure, row.failure, row.name);
    if (row.message) assert.deepEqual(s.messages.at(-1), [row.message, true], row.name);
    if (row.failure) {
      assert.ok(s.stream.log.includes('abort'), `${row.name}: ${s.stream.log}`);
      assert.equal(s.stream.files.size, 0, row.name);
    }
  }
});

test('a stop while the save dialog is still open cancels the start: the sink is discarded', async () => {
  const s = setupTake();
  let answer;
  s.stream.facade.begin = (name) => new Promise((r) => { answer = () => r(`/videos/${name}`); });
  s.stream.facade.abort = async () => { s.stream.log.push('abort'); };
  const p = s.engine.startRecording();
  assert.equal(s.engine.phase, 'starting');
  s.engine.stopRecording();
  assert.equal(s.engine.phase, 'saving');
  answer();
  await p;
  assert.equal(s.engine.phase, 'idle');
  assert.equal(s.recorders.made.length, 0);
  assert.ok(s.stream.log.includes('abort'));
  assert.equal(s.engine.failure, '');
});

test('a take that had to open the microphone releases it at the end', async () => {
  const s = setupTake({ noMic: true });
  await record(s, [10]);
  await stop(s);
  assert.equal(s.mic.released.length, 1);
  const mixed = s.recorders.made[0].stream;
  assert.ok(mixed.getAudioTracks().every((t) => t.readyState === 'ended'), 'the audio clones are stopped');
  assert.equal(mixed.getVideoTracks()[0].readyState, 'live', 'the camera keeps running');
});

test('the page hidden during a take asks the recorder for what it holds', async () => {
  const s = setupTake();
  await record(s, [10]);
  s.engine.onHidden();
  assert.equal(s.recorders.made[0].asked, 1);
  await stop(s);
  s.engine.onHidden();
  assert.equal(s.recorders.made[0].asked, 1);
});

test('a memory take is saved whole: every chunk joined into the one file, its size in the message', async () => {
  const MiB = 1048576;
  const save = desktopNativeSave(() => '/videos/take.webm');
  const s = setupTake({ stream: null, nativeSave: save });
  await record(s, [MiB, 2 * MiB, MiB]);
  await stop(s);
  assert.equal(save.saved.length, 1);
  assert.equal(save.saved[0].size, 4 * MiB, 'the bytes handed to the native save');
  assert.equal(s.takes.blobs[0].blob.size, 4 * MiB, 'the copy kept in Recordings');
  assert.ok(s.messages.some(([m]) => m === 'Recording saved (4 MB).'), JSON.stringify(s.messages));
});
