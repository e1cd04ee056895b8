// The capture graph of the microphone record: the audio context, the stream's source and the
// node that hands frames to the cloud engine (the capture worklet off the main thread, else a
// script processor), its start, its rebinding to a new stream and its stop. A frame that comes
// late or after dropped ones says the device is busy, at most every BUSY_WARN_MS.

import { MSG } from './texts.js';

const STALE_SEC = 0.3;
const BUSY_WARN_MS = 10000;
const RESUME_TIMEOUT_MS = 3000;
const CAPTURE_MODULE = 'audio-capture.js?v=2';
const LEGACY_BUFFER = 2048;

/** The empty graph: set together when a start succeeds, cleared together by its stop. */
export function emptyGraph() {
  return { waCtx: null, waSource: null, waNode: null, waZero: null };
}

/** What a worklet frame captured at `capturedAt` (s, audio clock) is at `currentTime`: a stale one is not sent, and a stale or dropping one says the device is busy. */
export function frameVerdict(frame, currentTime) {
  const stale = currentTime - frame.capturedAt > STALE_SEC;
  return { send: !stale, busy: stale || frame.dropped > 0 };
}

/** Whether the busy warning is due at `t` (ms), the last one given at `lastBusyWarn`. */
export function busyWarnDue(lastBusyWarn, t) {
  return t - lastBusyWarn > BUSY_WARN_MS;
}

function disconnectAll(nodes) {
  for (const n of nodes) {
    if (n) try { n.disconnect(); } catch { /* not connected */ }
  }
}

function closeGraph({ waCtx, waSource, waNode, waZero }) {
  disconnectAll([waSource, waNode, waZero]);
  if (waNode && waNode.port) waNode.port.onmessage = null;
  if (waCtx) try { waCtx.close(); } catch { /* closed */ }
}

/** A new stream feeds the running graph; true when there is none or it now listens to the stream. */
export function rebindCapture(m, stream) {
  const { graph } = m;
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
    m.warn('microphone rebind failed', err);
    return false;
  }
}

/**
 * Starts the graph on the held stream, onFrame(samples, ms, rate) for every frame. A start owns
 * the session while its generation is absent or still current; one that lost it, or whose audio
 * did not start, leaves nothing behind and answers false.
 *
 * The stream's source is made last, once the node it feeds exists: a microphone chosen while
 * the context resumed or the worklet module loaded is then the one the graph hears (rebinding
 * has no graph to move yet), not the stream it replaced, which is stopped by then.
 */
export async function startAudioCapture(m, onFrame, gen) {
  const owns = () => gen == null || gen === m.deps.currentGen();
  const parts = { waCtx: null, waSource: null, waNode: null, waZero: null };
  const dispose = () => {
    closeGraph(parts);
    return false;
  };
  const cannotStart = () => {
    if (owns()) m.ui.say(MSG.audioNoStart, true);
    return dispose();
  };
  try {
    parts.waCtx = m.deps.AudioContext();
    if (!owns()) return dispose();
    if (parts.waCtx.state !== 'running') await resumeWithin(parts.waCtx, RESUME_TIMEOUT_MS);
    if (parts.waCtx.state !== 'running' || !owns()) return dispose();
  } catch {
    return cannotStart();
  }
  const ctx = parts.waCtx;
  if (ctx.audioWorklet && typeof globalThis.AudioWorkletNode === 'function') {
    try {
      await ctx.audioWorklet.addModule(CAPTURE_MODULE);
      if (!owns()) return dispose();
      parts.waNode = workletNode(m, ctx, onFrame, owns);
    } catch (err) {
      if (!owns()) return dispose();
      m.warn('capture worklet unavailable', err);
      disconnectAll([parts.waNode]);
      parts.waNode = null;
    }
  }
  try {
    if (!parts.waNode) Object.assign(parts, legacyNode(ctx, onFrame));
    if (!owns() || ctx.state !== 'running') return dispose();
    parts.waSource = ctx.createMediaStreamSource(m.micStream);
    parts.waSource.connect(parts.waNode);
  } catch {
    return cannotStart();
  }
  Object.assign(m.graph, parts);
  return true;
}

async function resumeWithin(ctx, ms) {
  let timer;
  await Promise.race([
    ctx.resume(),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('audio start timed out')), ms); }),
  ]).finally(() => clearTimeout(timer));
}

// The capture worklet, for the source to feed: each frame it posts is answered with an ack,
// whatever happens to it.
function workletNode(m, ctx, onFrame, owns) {
  const node = new globalThis.AudioWorkletNode(ctx, 'kv-capture', {
    numberOfInputs: 1,
    numberOfOutputs: 0,
    processorOptions: { boundedBacklog: true },
  });
  const port = node.port;
  port.onmessage = (ev) => {
    const frame = ev.data;
    try {
      if (!owns() || m.graph.waCtx !== ctx || !frame || !frame.samples) return;
      const { send, busy } = frameVerdict(frame, ctx.currentTime);
      if (busy) warnBusy(m);
      if (send) onFrame(frame.samples, (frame.samples.length / ctx.sampleRate) * 1000, ctx.sampleRate);
    } finally {
      port.postMessage('ack');
    }
  };
  return node;
}

function warnBusy(m) {
  const t = m.now();
  if (!busyWarnDue(m.lastBusyWarn, t)) return;
  m.lastBusyWarn = t;
  m.ui.say(MSG.busy, true);
}

// The main-thread fallback, for the source to feed: a script processor into a silent gain.
function legacyNode(ctx, onFrame) {
  const node = ctx.createScriptProcessor(LEGACY_BUFFER, 1, 1);
  const zero = ctx.createGain();
  zero.gain.value = 0;
  node.connect(zero);
  zero.connect(ctx.destination);
  const rate = ctx.sampleRate;
  node.onaudioprocess = (ev) => {
    const samples = ev.inputBuffer.getChannelData(0);
    onFrame(samples, (samples.length / rate) * 1000, rate);
  };
  return { waNode: node, waZero: zero };
}

/** The cloud engine's stop tears the graph down with this. */
export function stopAudioCapture(m) {
  const parts = { ...m.graph };
  Object.assign(m.graph, emptyGraph());
  closeGraph(parts);
}
