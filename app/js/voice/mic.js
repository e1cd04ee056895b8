// The page's one microphone stream, the device lists and the capture graph that feeds the
// cloud engine frames off the main thread.
//
// DOM-free: the page supplies the media devices, the select controls, the status line,
// the label and the session state it shares with the engines.

const STALE_SEC = 0.3;
const BUSY_WARN_MS = 10000;
const RESUME_TIMEOUT_MS = 3000;
const CAPTURE_MODULE = 'audio-capture.js?v=2';
const LEGACY_BUFFER = 2048;

export const MSG = Object.freeze({
  requesting: 'requesting mic…',
  fellBack: 'The saved microphone is not available — using the system default.',
  switchedDefault: 'Your microphone disconnected — switched to the system default.',
  disconnected: 'Your microphone disconnected. Plug it back in or choose another, then press Listen.',
  basicDefaultOnly: 'Basic voice recognition listens on the system default microphone. Your choice applies to Sorrindel Pro and recordings.',
  audioNoStart: 'Microphone audio could not start. Press Listen again to retry.',
  busy: 'Voice tracking skipped delayed audio because this device is busy. Keep reading to resync, or click your current word.',
});

function supersededError() {
  let err;
  try {
    err = new DOMException('microphone request superseded', 'AbortError');
  } catch {
    err = new Error('microphone request superseded');
    err.name = 'AbortError';
  }
  return err;
}

function stopTracks(stream) {
  if (!stream || typeof stream.getTracks !== 'function') return;
  for (const t of stream.getTracks()) {
    try { t.stop(); } catch { /* already stopped */ }
  }
}

function defaultOption(value, text) {
  const o = globalThis.document.createElement('option');
  o.value = value;
  o.textContent = text;
  return o;
}

// deps: mediaDevices(), micSel() (select or null), settings, setSetting(), saveSettings(), state (the
// reader's run state: running, mode), hasRecognition() (a Basic recogniser exists), ui {getLabel, setLabel, say, setListening},
// diagEvent, currentGen(), stopTransport(), startVoice(), AudioContext(), now(),
// makeOption(value, text), warn.
export function createMic(deps) {
  const state = deps.state;
  const ui = deps.ui;
  const diag = deps.diagEvent || (() => {});
  const now = deps.now || (() => Date.now());
  const warn = deps.warn || ((...a) => console.warn(...a));
  const makeOption = deps.makeOption || defaultOption;
  const media = () => deps.mediaDevices();
  const sel = () => (deps.micSel ? deps.micSel() : null);

  let micReq = 0;
  // The page's one microphone stream, held across sessions until released.
  let micStream = null;
  let micListRequest = 0;
  // The capture graph: set together when a start succeeds, cleared together by its stop.
  const graph = { waCtx: null, waSource: null, waNode: null, waZero: null };
  let lastBusyWarn = -Infinity;

  function voiceWithGraph() {
    return state.running && state.mode === 'voice' && !!graph.waNode;
  }

  async function acquireMic() {
    const my = ++micReq;
    const select = sel();
    const deviceId = (select && select.value) || deps.settings.micId || '';
    const label = ui.getLabel();
    ui.setLabel(MSG.requesting);
    const restore = () => { if (my === micReq) ui.setLabel(label); };
    let stream;
    let fellBack = false;
    try {
      try {
        stream = await media().getUserMedia({ audio: deviceId ? { deviceId: { exact: deviceId } } : true });
      } catch (err) {
        if (!deviceId || my !== micReq || (err && err.name === 'NotAllowedError')) throw err;
        stream = await media().getUserMedia({ audio: true });
        fellBack = true;
      }
    } catch (err) {
      restore();
      throw my === micReq ? err : supersededError();
    }
    if (my !== micReq) {
      stopTracks(stream);
      throw supersededError();
    }
    const previous = micStream;
    micStream = stream;
    restore();
    if (!rebindCapture(stream)) diag('mic-rebind-failed');
    if (previous && previous !== stream) stopTracks(previous);
    watchMicTrack(stream);
    if (fellBack) ui.say(MSG.fellBack, true);
    populateMics();
    return stream;
  }

  function rebindCapture(stream) {
    if (!graph.waCtx || !graph.waNode) return true;
    try {
      const source = graph.waCtx.createMediaStreamSource(stream);
      source.connect(graph.waNode);
      if (graph.waSource) {
        try { graph.waSource.disconnect(); } catch { /* already gone */ }
      }
      graph.waSource = source;
      return true;
    } catch (err) {
      warn('microphone rebind failed', err);
      return false;
    }
  }

  function watchMicTrack(stream) {
    const track = stream && typeof stream.getAudioTracks === 'function' ? stream.getAudioTracks()[0] : null;
    if (!track || typeof track.addEventListener !== 'function') return;
    track.addEventListener('ended', async () => {
      if (stream !== micStream) return;
      diag('mic-ended', { running: !!state.running, mode: state.mode });
      if (!voiceWithGraph()) return;
      const select = sel();
      if (select) select.value = '';
      try {
        await acquireMic();
        ui.say(MSG.switchedDefault, true);
      } catch (err) {
        if (err && err.name === 'AbortError') return;
        ui.setLabel('microphone disconnected');
        ui.setListening(false);
        ui.say(MSG.disconnected, true);
      }
    });
  }

  async function listDevices(select, kind, first, fallback, saved, isCurrent) {
    const devices = await media().enumerateDevices();
    if (!isCurrent()) return false;
    if (!select) return true;
    const keep = select.value || saved || '';
    const options = [makeOption('', first)];
    for (const d of devices) {
      if (d.kind !== kind || !d.deviceId) continue;
      options.push(makeOption(d.deviceId, d.label || fallback));
    }
    select.replaceChildren(...options);
    select.value = options.some((o) => o.value === keep) ? keep : '';
    return true;
  }

  async function populateMics() {
    const my = ++micListRequest;
    try {
      await listDevices(sel(), 'audioinput', 'System default', 'Microphone', deps.settings.micId, () => my === micListRequest);
    } catch {
      // a listing that fails leaves the select as it was
    }
  }

  async function onMicChange() {
    const select = sel();
    deps.setSetting('micId', select ? select.value : '');
    deps.saveSettings();
    if (!micStream) return;
    const label = ui.getLabel();
    try {
      const stream = await acquireMic();
      const live = stream.getAudioTracks().some((t) => t.readyState === 'live');
      if (voiceWithGraph() && (!live || graph.waSource?.mediaStream !== stream)) {
        diag('mic-restart-session');
        deps.stopTransport();
        deps.startVoice();
        return;
      }
      ui.setLabel(label);
      if (state.running && !graph.waNode && deps.hasRecognition && deps.hasRecognition() && deps.settings.micId) ui.say(MSG.basicDefaultOnly);
    } catch (err) {
      if (err && err.name === 'AbortError') return;
      ui.setLabel(label);
      ui.say(`That microphone could not be opened${err && err.name === 'NotAllowedError' ? ' (access blocked)' : ''} — still using the previous one.`, true);
    }
  }

  function releaseMic() {
    micReq++;
    stopTracks(micStream);
    micStream = null;
  }

  // A start owns the session while its generation is absent or still current.
  async function startAudioCapture(onFrame, gen) {
    const owns = () => gen == null || gen === deps.currentGen();
    let ctx = null;
    let source = null;
    let node = null;
    let zero = null;
    const dispose = () => {
      for (const n of [source, node, zero]) {
        if (n) try { n.disconnect(); } catch { /* not connected */ }
      }
      if (node && node.port) node.port.onmessage = null;
      if (ctx) try { ctx.close(); } catch { /* closed */ }
      return false;
    };
    try {
      ctx = deps.AudioContext();
      if (!owns()) return dispose();
      if (ctx.state !== 'running') {
        let timer;
        await Promise.race([
          ctx.resume(),
          new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('audio start timed out')), RESUME_TIMEOUT_MS); }),
        ]).finally(() => clearTimeout(timer));
      }
      if (ctx.state !== 'running' || !owns()) return dispose();
      source = ctx.createMediaStreamSource(micStream);
    } catch (err) {
      if (owns()) ui.say(MSG.audioNoStart, true);
      return dispose();
    }
    if (ctx.audioWorklet && typeof globalThis.AudioWorkletNode === 'function') {
      try {
        await ctx.audioWorklet.addModule(CAPTURE_MODULE);
        if (!owns()) return dispose();
        node = new globalThis.AudioWorkletNode(ctx, 'kv-capture', {
          numberOfInputs: 1,
          numberOfOutputs: 0,
          processorOptions: { boundedBacklog: true },
        });
        source.connect(node);
        const thisCtx = ctx;
        const port = node.port;
        port.onmessage = (ev) => {
          const frame = ev.data;
          try {
            if (!owns() || graph.waCtx !== thisCtx || !frame || !frame.samples) return;
            const stale = thisCtx.currentTime - frame.capturedAt > STALE_SEC;
            if (stale || frame.dropped > 0) {
              const t = now();
              if (t - lastBusyWarn > BUSY_WARN_MS) {
                lastBusyWarn = t;
                ui.say(MSG.busy, true);
              }
            }
            if (!stale) onFrame(frame.samples, (frame.samples.length / thisCtx.sampleRate) * 1000, thisCtx.sampleRate);
          } finally {
            port.postMessage('ack');
          }
        };
      } catch (err) {
        if (!owns()) return dispose();
        warn('capture worklet unavailable', err);
        if (node) try { node.disconnect(); } catch { /* not connected */ }
        node = null;
      }
    }
    if (!node) {
      node = ctx.createScriptProcessor(LEGACY_BUFFER, 1, 1);
      zero = ctx.createGain();
      zero.gain.value = 0;
      source.connect(node);
      node.connect(zero);
      zero.connect(ctx.destination);
      const rate = ctx.sampleRate;
      node.onaudioprocess = (ev) => {
        const samples = ev.inputBuffer.getChannelData(0);
        onFrame(samples, (samples.length / rate) * 1000, rate);
      };
    }
    if (!owns() || ctx.state !== 'running') return dispose();
    Object.assign(graph, { waCtx: ctx, waSource: source, waNode: node, waZero: zero });
    return true;
  }

  // The cloud engine's stop tears the graph down with this.
  function stopAudioCapture() {
    const { waCtx, waSource, waNode, waZero } = graph;
    Object.assign(graph, { waCtx: null, waSource: null, waNode: null, waZero: null });
    for (const n of [waSource, waNode, waZero]) {
      if (n) try { n.disconnect(); } catch { /* not connected */ }
    }
    if (waNode && waNode.port) waNode.port.onmessage = null;
    if (waCtx) try { waCtx.close(); } catch { /* closed */ }
  }

  return {
    graph,
    acquireMic,
    rebindCapture,
    watchMicTrack,
    listDevices,
    populateMics,
    onMicChange,
    releaseMic,
    startAudioCapture,
    stopAudioCapture,
    get micReq() { return micReq; },
    get micStream() { return micStream; },
  };
}
