// Microphone capture worklet: cuts the live input into exact 2048-sample frames on the audio
// thread. In bounded mode at most one frame is in flight (the page answers each with "ack")
// and at most 6 wait behind it; older frames are dropped and counted, so a busy page never
// gets a backlog of old speech.

const FRAME = 2048;
const QUEUE_MAX = 6;

class OrlavoceCapture extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const opts = options && options.processorOptions;
    this.bounded = !!opts && opts.boundedBacklog === true;
    this.parts = [];
    this.offset = 0; // samples of parts[0] already cut
    this.held = 0;
    this.queue = [];
    this.dropped = 0;
    this.inFlight = false;
    this.port.onmessage = (ev) => {
      if (ev.data !== 'ack') return;
      this.inFlight = false;
      this.pump();
    };
  }

  cut() {
    const frame = new Float32Array(FRAME);
    let filled = 0;
    while (filled < FRAME) {
      const part = this.parts[0];
      const take = Math.min(FRAME - filled, part.length - this.offset);
      frame.set(part.subarray(this.offset, this.offset + take), filled);
      filled += take;
      this.offset += take;
      if (this.offset >= part.length) {
        this.parts.shift();
        this.offset = 0;
      }
    }
    this.held -= FRAME;
    return frame;
  }

  pump() {
    if (this.inFlight || !this.queue.length) return;
    const item = this.queue.shift();
    this.inFlight = true;
    const frame = { samples: item.samples, capturedAt: item.capturedAt, dropped: this.dropped };
    this.dropped = 0;
    this.port.postMessage(frame, [item.samples.buffer]);
  }

  process(inputs) {
    const input = inputs && inputs[0];
    const channel = input && input[0];
    if (!channel || !channel.length) return true;
    this.parts.push(channel.slice());
    this.held += channel.length;
    const capturedAt = (currentFrame + channel.length) / sampleRate;
    while (this.held >= FRAME) {
      const samples = this.cut();
      if (!this.bounded) {
        this.port.postMessage(samples, [samples.buffer]);
        continue;
      }
      if (this.queue.length >= QUEUE_MAX) {
        this.queue.shift();
        this.dropped++;
      }
      this.queue.push({ samples, capturedAt });
      this.pump();
    }
    return true;
  }
}

registerProcessor('kv-capture', OrlavoceCapture);
