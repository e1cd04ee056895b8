// Desktop layer, media: an audio context that resumes itself (the web view starts them
// suspended) and reports to diagnostics.

function record(D, kind, fields) {
  try {
    if (typeof D.diag === 'function') D.diag(kind, fields);
  } catch { /* diagnostics never raise */ }
}

export function wrapAudioContext(D) {
  const Native = window.AudioContext || window.webkitAudioContext;
  if (!Native) return;
  const resumeFailed = (err) => record(D, 'audio.resume', { ok: false, errorName: (err && err.name) || 'Error' });
  function WrappedAudioContext(options) {
    const ctx = arguments.length > 0 ? new Native(options) : new Native();
    if (ctx.state === 'suspended') {
      try {
        ctx.resume().then(() => record(D, 'audio.resume', { ok: true, state: ctx.state }), resumeFailed);
      } catch (err) {
        resumeFailed(err);
      }
    }
    record(D, 'audio.context', { state: ctx.state, rate: ctx.sampleRate });
    return ctx;
  }
  WrappedAudioContext.prototype = Native.prototype;
  window.AudioContext = WrappedAudioContext;
  if (window.webkitAudioContext) window.webkitAudioContext = WrappedAudioContext;
}
