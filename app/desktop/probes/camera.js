// The camera probe: picks a camera, opens a script in the reader, mirrors the picture, records
// a take and stops it, writing what the camera stream and the overlay window showed at each step.
import { $, afterLoad, callChange, click, errText, json, wait, writer } from './kit.js';
import { cameraTap, mirrorConsole, overlaySnapshot, probeSaveHooks, trackText, watchTrack } from './camera-watch.js';

async function atRest(D, say) {
  await wait(2500);
  const s = await Promise.all([D.invoke('media_permission_status', { kind: 'video' }), D.invoke('media_permission_status', { kind: 'audio' })]);
  say('tcc video=' + s[0] + ' audio=' + s[1]);
  const md = navigator.mediaDevices;
  const list = md && md.enumerateDevices ? await md.enumerateDevices() : [];
  const cams = list.filter((d) => d.kind === 'videoinput').map((d) => ({ id: String(d.deviceId || '').slice(0, 8), label: d.label }));
  say('at-rest videoinputs=' + json(cams));
  const answer = await Promise.race([D.invoke('request_media_permission', { kind: 'audio' }), wait(8000).then(() => 'timeout')]);
  say('audio request => ' + json(answer));
}

function addProbeCamera(sel, id) {
  const o = document.createElement('option');
  o.value = id;
  o.textContent = 'probe cam';
  sel.appendChild(o);
  sel.value = id;
  callChange(sel);
}

// The first camera the list offers; else the app's own permission flow, else a camera found
// while a stream is live.
async function selectCamera(say) {
  const sel = $('camSel');
  const option = sel ? Array.prototype.find.call(sel.options, (o) => o.value) : null;
  if (option) {
    sel.value = option.value;
    callChange(sel);
    return;
  }
  say('clicking camPermBtn (app flow)');
  click('camPermBtn');
  await wait(4500);
  if (sel && sel.value) { say('app flow selected camera: ok'); return; }
  say('app flow did NOT select \u2014 falling back to live-harvest');
  const s = await navigator.mediaDevices.getUserMedia({ video: true });
  const t = s.getVideoTracks()[0];
  const id = t && t.getSettings ? t.getSettings().deviceId : '';
  s.getTracks().forEach((x) => x.stop());
  if (!id) { say('NO deviceId even while live'); return; }
  if (sel) addProbeCamera(sel, id);
}

async function ensureScript(say) {
  const list = $('scriptList');
  if (!list || list.children.length) return;
  say('library empty \u2014 creating probe script');
  click('newBtn');
  const name = $('edName');
  if (name) { name.value = 'cam probe'; name.dispatchEvent(new Event('input', { bubbles: true })); }
  const ed = $('edArea');
  if (ed) {
    const p = document.createElement('p');
    p.textContent = new Array(40).join('probe words flow onward ').trim();
    ed.textContent = '';
    ed.appendChild(p);
    ed.dispatchEvent(new Event('input', { bubbles: true }));
  }
  click('edSave');
  await wait(600);
}

function shadowLine(tap, prefix) {
  const cam = tap.shadowCam();
  const body = cam ? cam.ownerDocument.body : null;
  return cam ? prefix + 'srcObject=' + !!cam.srcObject + ' selfie=' + cam.classList.contains('selfie') +
    ' bodyClass=' + (body ? body.className : '') : prefix + 'MISSING';
}

async function openReader(D, say, tap) {
  const row = document.querySelector('#scriptList [data-id], #scriptList li, #scriptList > *');
  if (row) row.click();
  const start = $('startBtn');
  say('startBtn disabled=' + (start ? start.disabled : 'missing'));
  click('startBtn');
  await wait(2500);
  say(shadowLine(tap, 'shadow camFeed: '));
  say('main after open: ' + trackText(tap.appStream()));
  watchTrack(say, 'main', tap.appStream());
  await overlaySnapshot(D, say, 'preview');
}

async function toggleMirror(D, say, tap) {
  click('mirrorCamBtn');
  await wait(600);
  const cam = tap.shadowCam();
  say('mirror-toggled shadow: selfie=' + !!(cam && cam.classList.contains('selfie')) +
    ' bodyClass=' + (cam ? cam.ownerDocument.body.className : ''));
  await overlaySnapshot(D, say, 'mirror-toggled');
  click('mirrorCamBtn');
  await wait(600);
  await overlaySnapshot(D, say, 'mirror-restored');
}

async function recordTake(D, say, tap) {
  say('clicking Record; main before: ' + trackText(tap.appStream()));
  click('recBtn');
  await wait(3500);
  const rec = $('recBtn');
  const hint = $('camHint');
  say('recording: recBtn=' + json(rec ? rec.textContent : '') + ' camHint=' + json(hint ? hint.textContent : '') +
    ' main: ' + trackText(tap.appStream()));
  say(shadowLine(tap, 'recording shadow camFeed: '));
  await overlaySnapshot(D, say, 'recording');
  click('recBtn');
  await wait(1200);
  await overlaySnapshot(D, say, 'stopped');
  say('main after stop: ' + trackText(tap.appStream()));
}

export function cameraProbe(D, env) {
  const say = writer(env, '[camprobe] ');
  mirrorConsole(say);
  const tap = cameraTap(env);
  probeSaveHooks(say);
  afterLoad(async () => {
    try {
      await atRest(D, say);
      await selectCamera(say);
      await wait(3500);
      say('main after select: ' + trackText(tap.appStream()));
      await ensureScript(say);
      await openReader(D, say, tap);
      await toggleMirror(D, say, tap);
      await recordTake(D, say, tap);
      say('DONE');
    } catch (e) {
      say('FAILED ' + errText(e));
    }
  });
}
