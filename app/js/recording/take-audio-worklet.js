// The take's sound on the audio thread: every input sample, in blocks of 1,024 frames per
// channel (at most two channels), posted to the page without dropping any (a take must not
// lose sound the way voice tracking may skip stale audio).

const BLOCK = 1024;

class OrlavoceTakeAudio extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const opts = options && options.processorOptions;
    this.channels = opts && opts.channels === 2 ? 2 : 1;
    this.planes = null;
    this.filled = 0;
    this.live = true;
    this.port.onmessage = (ev) => {
      if (ev.data === 'stop') {
        this.post();
        this.live = false;
      }
    };
  }

  post() {
    if (!this.planes || !this.filled) return;
    const planes = this.planes.map((p) => p.slice(0, this.filled));
    this.port.postMessage({ planes, frames: this.filled }, planes.map((p) => p.buffer));
    this.filled = 0;
  }

  process(inputs) {
    if (!this.live) return false;
    const input = inputs[0];
    if (!input || !input.length) return true;
    if (!this.planes) {
      this.planes = Array.from({ length: this.channels }, () => new Float32Array(BLOCK));
    }
    const n = input[0].length;
    let done = 0;
    while (done < n) {
      const take = Math.min(n - done, BLOCK - this.filled);
      for (let c = 0; c < this.channels; c++) {
        const src = input[Math.min(c, input.length - 1)];
        this.planes[c].set(src.subarray(done, done + take), this.filled);
      }
      this.filled += take;
      done += take;
      if (this.filled === BLOCK) {
        const planes = this.planes;
        this.port.postMessage({ planes, frames: BLOCK }, planes.map((p) => p.buffer));
        this.planes = Array.from({ length: this.channels }, () => new Float32Array(BLOCK));
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor('orlavoce-take-audio', OrlavoceTakeAudio);
