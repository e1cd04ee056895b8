// The cloud engine's audio sending: each microphone frame downsampled to 16 kHz, sent on the
// live link, or dropped (and the link replaced) while the network is backed up. DOM-free.

import { closeLink } from './relay-socket.js';
import { createSendPressure } from './send-pressure.js';
import { TARGET_RATE, b64FromInt16, downsampleTo16k, floatToInt16 } from '../mic/pcm.js';
import { BACKLOG_REASON, CLOUD_MSG } from './texts.js';
import { isOpen, owns } from './link.js';

/** The frame sender of run r: (samples, frameMs, rate) → sends or drops the frame. */
export function frameSender(eng, r) {
  const pressure = createSendPressure();
  let first = true;
  return (samples, frameMs, rate = Math.round((samples.length * 1000) / frameMs)) => {
    if (!owns(eng, r) || !isOpen(eng.waSocket)) return;
    const link = eng.waSocket;
    const pcm = floatToInt16(downsampleTo16k(samples, rate));
    if (!pcm.length) return;
    if (first) {
      first = false;
      console.info('voice capture', { rate, samples: samples.length, sent: pcm.length });
    }
    const payload = b64FromInt16(pcm);
    const d = pressure.decide(link.ws, payload.length, eng.now());
    if (d.action === 'drop' || d.action === 'reconnect') {
      backedUp(eng, link, d);
      return;
    }
    const t = eng.now();
    link.ws.send(payload);
    if (eng.latency) eng.latency.sent(link.lat, (pcm.length / TARGET_RATE) * 1000, d.buffered, eng.now() - t);
  };
}

function backedUp(eng, link, d) {
  const { ui, diag, proStats } = eng;
  proStats.backpressureDrops++;
  if (d.action === 'drop' && d.first) {
    diag('pro-network-pressure', { buffered: d.buffered });
    ui.say(CLOUD_MSG.pressure, true);
  }
  if (d.action === 'reconnect') {
    proStats.backpressureReconnects++;
    diag('pro-network-reconnect', { buffered: d.buffered });
    ui.say(CLOUD_MSG.pressureReconnect, true);
    const handler = link.ws.onclose;
    link.retired = true;
    closeLink(link, 1000, BACKLOG_REASON);
    if (handler) handler({ code: 1000, reason: BACKLOG_REASON, wasClean: false });
  }
}
