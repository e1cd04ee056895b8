// What the voice notice says about Sorrindel Pro's audio: a relay on this computer keeps it
// here, any other relay forwards it to the speech-to-text provider.

const LOCAL_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

export const PRO_AUDIO_LOCAL = 'while you listen, the microphone audio and a short list of names and unusual words from your script go to the voice relay on this computer, which turns them into text here. Nothing is sent elsewhere, and no copy is kept.';

// The local wording for a relay on this computer, else null (the notice's own text stands).
export function proAudioText(endpoint) {
  let host = '';
  try { host = new URL(String(endpoint)).hostname; } catch { return null; }
  return LOCAL_HOSTS.has(host) ? PRO_AUDIO_LOCAL : null;
}
