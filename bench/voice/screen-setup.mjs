// Sets the real program up for screen-read.mjs and runs it: a PulseAudio server of its own with
// the null sink "vmic" whose monitor is the default source, a keyring, the account service and
// the relay (build-test/orlavoce-relay, its own recogniser) behind a tap that notes the audio
// the page sends and the results it gets (screen-relay-tap.mjs), the test build signed in to an
// account made for the run, the script open in the reader (popped out into the overlay window
// for --window overlay) and listening. Beside screen-read's figures it prints the run's capture
// delay (screen-delay.mjs: when audio left the page minus when it was played, lined up by the
// audio itself and by the words the relay heard; the eye line trails the voice by that much),
// the relay's latency, the within-one share with that delay taken out, then, per 2 s, the frames
// each window got and the prompter's, the longest gap between the prompter's frames, and,
// popped out, how far the current word is from its eye line in the hidden viewport, the
// overlay window and the workspace copy.
//
//   scripts/with-desktop node bench/voice/screen-setup.mjs --window main|overlay --out DIR [--script FILE] [screen-read options]
//
// Without --script it reads the benchmark's first script (script.js). OV_TEST_BINARY names
// another test build, OV_TEST_RELAY_BINARY another relay.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp } from '../../tests/desktop/lib/app.mjs';
import { startKeyring } from '../../tests/desktop/lib/keyring.mjs';
import { RELAY_BINARY, startLocalAccountService } from '../../tests/desktop/lib/local-services.mjs';
import { createAccount, signIn } from '../reader/signed-in.mjs';
import { dataFolder } from '../../tests/lib/app-facts.mjs';
import { tempFolder } from '../../tests/lib/temp-folders.mjs';
import { SCRIPTS } from './script.js';
import { sentPcm, startRelayTap } from './screen-relay-tap.mjs';
import { audioDelay, captureDelay, withinOneShifted } from './screen-delay.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const take = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  if (i < 0) return dflt;
  const [, v] = args.splice(i, 2);
  return v;
};
const win = take('window', 'main');
const out = take('out');
let scriptFile = take('script');
if (!out || !['main', 'overlay'].includes(win)) {
  console.error('usage: screen-setup.mjs --window main|overlay --out DIR [--script FILE] [screen-read options]');
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });
if (!scriptFile) {
  scriptFile = path.join(out, 'script.txt');
  fs.writeFileSync(scriptFile, `${SCRIPTS[0].paragraphs.join('\n\n')}\n`);
}
const scriptText = fs.readFileSync(scriptFile, 'utf8');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// Every child started here is stopped at the end, each by its own handle.
const stops = [];
async function stopAll() {
  for (const stop of stops.reverse()) {
    try { await stop(); } catch { /* already gone */ }
  }
}
const stopChild = (child) => () => new Promise((resolve) => {
  if (child.exitCode !== null || child.signalCode) return resolve();
  child.once('exit', resolve);
  child.kill('SIGTERM');
});

async function startPulse(dir) {
  const socket = path.join(dir, 'native');
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir, PULSE_STATE_PATH: dir };
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--log-target=stderr',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '--load=module-null-sink sink_name=vmic rate=16000 channels=1',
    '--load=module-virtual-source source_name=vmic_in master=vmic.monitor',
  ], { env, stdio: ['ignore', 'ignore', fs.openSync(path.join(dir, 'pulse.log'), 'w')] });
  stops.push(stopChild(child));
  for (let i = 0; i < 200 && !fs.existsSync(socket); i++) await sleep(50);
  if (!fs.existsSync(socket)) throw new Error('PulseAudio did not start');
  process.env.PULSE_SERVER = `unix:${socket}`;
  execFileSync('pactl', ['set-default-source', 'vmic_in'], { timeout: 10000 });
  execFileSync('pactl', ['set-default-sink', 'vmic'], { timeout: 10000 });
  // Silence played into the sink for the whole run keeps it rendering at a 10 ms latency, as a
  // real microphone runs all the time. Without it the source often gave nothing until the read
  // began and then gave the read 0.6-0.8 s late for the whole read, to the program and to a
  // recorder of its own alike.
  const silence = spawn('pacat', ['--playback', '--device=vmic', '--latency-msec=10', '--raw', '--rate=16000', '--channels=1', '--format=s16le'],
    { stdio: [fs.openSync('/dev/zero', 'r'), 'ignore', 'ignore'] });
  stops.push(stopChild(silence));
}

async function startRelay(keyFile) {
  const child = spawn(RELAY_BINARY, ['--port', '0', '--key-file', keyFile], { stdio: ['ignore', 'pipe', 'ignore'] });
  stops.push(stopChild(child));
  return new Promise((resolve, reject) => {
    let said = '';
    const timer = setTimeout(() => reject(new Error('the relay did not start in 30 s')), 30000);
    child.stdout.on('data', (d) => {
      said += d;
      const m = /listening on (wss?:\/\/[^/\s]+)/.exec(said);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
  });
}

// Signed in, the script open (popped out for the overlay window) and listening.
async function readyToListen(app, { email, password }) {
  await app.ready('overlay');
  await signIn(app, { email, password });
  await app.eval(`const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor({ id: 'screen-read', name: 'Screen read', text: ${JSON.stringify(scriptText)} });`);
  if (win === 'overlay') {
    await app.eval(`document.getElementById('reopenBtn').click(); return true;`);
    await app.waitFor(() => app.eval(`return document.querySelectorAll('#scriptText span.w[data-i]').length > 0`, 'overlay'), { timeout: 30000 });
  }
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await app.waitFor(() => app.eval(`const d = document.getElementById('voiceNotice'); if (!d || d.hidden && !d.open) return false;
    document.getElementById('voiceNoticeAccept').click(); return true;`), { timeout: 20000 }).catch(() => {});
  await app.waitFor(() => app.eval(`return document.getElementById('micLabel').textContent.startsWith('on air')`), { timeout: 30000 });
}

// Frame counters in both pages: the workspace's own frames, the prompter's (its reader frame's
// frames: the overlay window's ticks when popped out) with their times, and the overlay window's.
async function countFrames(app) {
  await app.eval(`if (!window.__bench) {
      const c = window.__bench = { own: 0, prompter: [] };
      const w = (await import('/js/reader/window-view.js')).readerWindow();
      w.requestAnimationFrame(function f() { c.prompter.push(performance.now()); w.requestAnimationFrame(f); });
      requestAnimationFrame(function g() { c.own++; requestAnimationFrame(g); });
    } return true;`);
  if (win === 'overlay') {
    await app.eval(`if (!window.__bench) { const c = window.__bench = { frames: 0 }; const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => raf((t) => { c.frames++; cb(t); }); } return true;`, 'overlay');
  }
}

const CURRENT_OFF = (doc) => `const d = ${doc}; const cur = d.querySelector('#scriptText span.w.current');
  return cur ? [Math.round(cur.getBoundingClientRect().top - d.getElementById('eyeline').getBoundingClientRect().top), cur.offsetHeight] : null;`;
const COPY_OFF = `const pv = document.getElementById('preview'); const cur = document.querySelector('#previewText .w.current');
  const line = document.getElementById('pvEyeline');
  return cur && pv && line ? [Math.round(cur.getBoundingClientRect().top - pv.getBoundingClientRect().top - line.offsetTop), cur.offsetHeight] : null;`;

async function sample(app) {
  const m = await app.eval(`const c = window.__bench; const t = c.prompter.splice(0); let gap = 0; let p = c.last ?? null;
    for (const x of t) { if (p !== null) gap = Math.max(gap, x - p); p = x; } c.last = p;
    const r = { own: c.own, prompter: t.length, gap: Math.round(gap) }; c.own = 0; return r;`);
  if (win === 'overlay') {
    m.overlay = await app.eval('const c = window.__bench; const r = c.frames; c.frames = 0; return r;', 'overlay');
    m.viewportOff = await app.eval(CURRENT_OFF(`document.getElementById('kv-shadow-viewport').contentDocument`));
    m.overlayOff = await app.eval(CURRENT_OFF('document'), 'overlay');
    m.copyOff = await app.eval(COPY_OFF);
  }
  m.load = Number(load().split(' ')[0]);
  return m;
}

function summary(samples) {
  const range = (k) => {
    const v = samples.map((s) => s[k]).filter((x) => typeof x === 'number').sort((a, b) => a - b);
    return v.length ? `${v[0]}/${v[v.length >> 1]}/${v.at(-1)}` : '-';
  };
  console.log(`per 2 s (least/median/most): workspace frames ${range('own')}, prompter frames ${range('prompter')}` +
    `${win === 'overlay' ? `, overlay window frames ${range('overlay')}` : ''}, longest gap between prompter frames ${range('gap')} ms, load ${range('load')}`);
  if (win !== 'overlay') return;
  // Each figure is [px from the eye line, the word's height]; over half the height is another line.
  const lines = samples.filter((s) => s.viewportOff && s.overlayOff);
  const off = (v) => Boolean(v) && Math.abs(v[0]) > v[1] / 2;
  console.log(`every 2 s, the current word more than half a line off its eye line: hidden viewport ${lines.filter((s) => off(s.viewportOff)).length}, ` +
    `overlay window ${lines.filter((s) => off(s.overlayOff)).length}, workspace copy ${lines.filter((s) => off(s.copyOff)).length} of ${lines.length}; ` +
    `px off (viewport/overlay/copy): ${lines.map((s) => `${s.viewportOff[0]}/${s.overlayOff[0]}/${s.copyOff ? s.copyOff[0] : '-'}`).join(' ')}`);
}

const secs = (v) => (v === null ? '-' : `${v.toFixed(2)} s`);

function printDelay(tap) {
  const speech = JSON.parse(fs.readFileSync(path.join(out, 'speech.json'), 'utf8'));
  const rows = JSON.parse(fs.readFileSync(path.join(out, 'rows.json'), 'utf8'));
  const wav = fs.readFileSync(path.join(out, 'read.wav'));
  const played = new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length - (wav.length % 2)));
  const conns = tap.connections.map((c) => ({ ...c, pcm: sentPcm(c) }));
  const a = audioDelay(conns, speech, played);
  const d = captureDelay(conns, speech);
  console.log(`  capture delay (audio leaving the page minus its playing): median ${secs(a.median)} (p10 ${secs(a.p10)}, p90 ${secs(a.p90)}) by the audio` +
    ` (line-up correlation ${a.match === null ? '-' : a.match.toFixed(2)}), ${secs(d.median)} by the ${d.words} words the relay heard;` +
    ` ${tap.connections.length} relay connections${d.droppedMs ? `, the relay dropped ${d.droppedMs} ms` : ''}`);
  console.log(`  relay latency (a result's arrival minus its audio's end leaving the page): median ${secs(d.relay.median)} over ${d.relay.results} results`);
  if (a.median === null) return;
  const shifted = withinOneShifted(rows, speech, a.median);
  console.log(`  within one word with this run's capture delay taken out: ${shifted === null ? '-' : `${(100 * shifted).toFixed(1)} %`}`);
  fs.writeFileSync(path.join(out, 'delay.json'), JSON.stringify({ audio: a, words: d }, null, 1));
}

let code = 1;
try {
  // Removed at the exit, after everything started here has stopped; kept when the read failed.
  const base = tempFolder('ov-screen-read-');
  const pulseDir = path.join(base, 'pulse');
  fs.mkdirSync(pulseDir, { mode: 0o700 });
  await startPulse(pulseDir);
  const keyring = await startKeyring();
  stops.push(() => keyring.stop());
  const svc = await startLocalAccountService();
  stops.push(() => svc.stop());
  const tap = await startRelayTap(await startRelay(svc.keyFile));
  stops.push(() => tap.close());
  const { origin } = tap;
  const who = await createAccount(svc, { email: 'reader@example.org', name: 'Reader' });
  const home = path.join(base, 'home');
  fs.mkdirSync(dataFolder(home), { recursive: true });
  fs.writeFileSync(path.join(dataFolder(home), 'media-access.json'), JSON.stringify({ audio: 'authorized' }));
  const app = await launchApp({
    home,
    env: { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address, OV_TEST_VOICE_RELAY_ORIGIN: origin, PULSE_SERVER: process.env.PULSE_SERVER },
  });
  stops.push(() => app.quit());
  await readyToListen(app, who);
  await countFrames(app);
  console.log(`listening; load average ${load()}`);
  const samples = [];
  let reading = true;
  const sampler = (async () => {
    while (reading) {
      await sleep(2000);
      if (reading) samples.push(await sample(app).catch((e) => ({ err: String(e) })));
    }
  })();
  const read = spawn(process.execPath, [path.join(HERE, 'screen-read.mjs'), '--control', path.join(app.dir, 'control.sock'), '--window', win,
    '--script', scriptFile, '--out', out, ...args], { stdio: 'inherit' });
  code = await new Promise((resolve) => read.on('exit', (c) => resolve(c ?? 1)));
  reading = false;
  await sampler;
  if (code === 0) printDelay(tap);
  console.log(`load average at the end ${load()}`);
  summary(samples.filter((s) => !s.err));
  fs.writeFileSync(path.join(out, 'frames.json'), JSON.stringify(samples, null, 1));
} catch (e) {
  console.error('screen-setup:', e && e.stack ? e.stack : e);
} finally {
  await stopAll();
}
process.exit(code);
