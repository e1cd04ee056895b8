// Frame encoding for the cloud engine: 16 kHz mono, signed 16-bit, base64 text.

export const TARGET_RATE = 16000;

// Box-filter downsampling: each output sample is the mean of the input samples it covers.
export function downsampleTo16k(input, rate) {
  if (rate === TARGET_RATE) return input;
  const ratio = rate / TARGET_RATE;
  const n = Math.floor(input.length / ratio);
  const out = new Float32Array(Math.max(0, n));
  for (let i = 0; i < out.length; i++) {
    const from = Math.floor(i * ratio);
    const to = Math.min(input.length, Math.floor((i + 1) * ratio));
    if (to <= from) continue;
    let sum = 0;
    for (let j = from; j < to; j++) sum += input[j];
    out[i] = sum / (to - from);
  }
  return out;
}

export function floatToInt16(input) {
  const out = new Int16Array(input.length);
  for (let i = 0; i < input.length; i++) {
    const s = input[i];
    if (Number.isNaN(s)) continue;
    const c = s < -1 ? -1 : s > 1 ? 1 : s;
    out[i] = Math.trunc(c < 0 ? c * 32768 : c * 32767);
  }
  return out;
}

// The samples' bytes in memory order (little-endian on every platform we run on).
export function b64FromInt16(samples) {
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}
