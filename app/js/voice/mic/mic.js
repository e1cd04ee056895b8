// The page's one microphone stream, the device lists and the capture graph that feeds the
// cloud engine frames off the main thread: the microphone record and its interface. The
// stream is in stream.js, the lists in devices.js, the graph in capture.js.
//
// DOM-free: the page supplies the media devices, the select controls, the status line,
// the label and the session state it shares with the engines.

import { emptyGraph, rebindCapture, startAudioCapture, stopAudioCapture } from './capture.js';
import { defaultOption, listDevices, populateMics } from './devices.js';
import { acquireMic, onMicChange, releaseMic, watchMicTrack } from './stream.js';

export { MSG } from './texts.js';

/**
 * The microphone record. deps: mediaDevices(), micSel() (select or null), settings,
 * setSetting(), saveSettings(), state (the reader's run state: running, mode), hasRecognition()
 * (a Basic recogniser exists), ui {getLabel, setLabel, say, setListening}, diagEvent,
 * currentGen(), stopTransport(), startVoice(), AudioContext(), now(), makeOption(value, text), warn.
 */
export function micRecord(deps) {
  return {
    deps,
    state: deps.state,
    ui: deps.ui,
    diag: deps.diagEvent || (() => {}),
    now: deps.now || (() => Date.now()),
    warn: deps.warn || ((...a) => console.warn(...a)),
    makeOption: deps.makeOption || defaultOption,
    media: () => deps.mediaDevices(),
    sel: () => (deps.micSel ? deps.micSel() : null),
    micReq: 0,
    // The page's one microphone stream, held across sessions until released.
    micStream: null,
    micListRequest: 0,
    // The capture graph: set together when a start succeeds, cleared together by its stop.
    graph: emptyGraph(),
    lastBusyWarn: -Infinity,
  };
}

/** The microphone (deps: see micRecord) with its operations bound. */
export function createMic(deps) {
  const m = micRecord(deps);
  return {
    graph: m.graph,
    acquireMic: () => acquireMic(m),
    rebindCapture: (stream) => rebindCapture(m, stream),
    watchMicTrack: (stream) => watchMicTrack(m, stream),
    listDevices: (...args) => listDevices(m, ...args),
    populateMics: () => populateMics(m),
    onMicChange: () => onMicChange(m),
    releaseMic: () => releaseMic(m),
    startAudioCapture: (onFrame, gen) => startAudioCapture(m, onFrame, gen),
    stopAudioCapture: () => stopAudioCapture(m),
    get micReq() { return m.micReq; },
    get micStream() { return m.micStream; },
  };
}
