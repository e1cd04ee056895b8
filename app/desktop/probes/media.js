// The microphone probe: opens the microphone the way the page does and reports the native
// permission status afterwards.
import { errText, writer } from './kit.js';

export async function mediaProbe(D, env) {
  const say = writer(env, '[probe] ');
  say('requesting microphone');
  const md = navigator.mediaDevices;
  try {
    const stream = await md.getUserMedia({ audio: true });
    const tracks = stream.getAudioTracks();
    say('OK tracks=' + tracks.length + ' label=' + (tracks[0] ? tracks[0].label : ''));
    stream.getTracks().forEach((t) => t.stop());
  } catch (e) {
    say('FAILED ' + ((e && e.name) || 'Error') + ': ' + ((e && e.message) || String(e)));
  }
  try {
    say('tcc-after=' + await D.invoke('media_permission_status', { kind: 'audio' }));
  } catch (e) {
    say('tcc-after=' + errText(e));
  }
}
