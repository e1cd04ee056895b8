// Send-side back-pressure for the relay socket: a frame that would push the socket's queue
// past the limit is dropped, and a run of drops that lasts too long replaces the stream.

const BUFFER_LIMIT = 24000;
const PRESSURE_RECONNECT_MS = 2000;

// One pressure run per socket; `decide` answers "send", "drop" (first: the run began) or "reconnect".
export function createSendPressure() {
  let since = null;
  let socket = null;
  return {
    decide(ws, payloadLength, now) {
      if (ws !== socket) {
        socket = ws;
        since = null;
      }
      const buffered = Number(ws.bufferedAmount) || 0;
      if (buffered + payloadLength <= BUFFER_LIMIT) {
        since = null;
        return { action: 'send', buffered };
      }
      const first = since === null;
      if (first) since = now;
      if (now - since >= PRESSURE_RECONNECT_MS) {
        since = null;
        return { action: 'reconnect', buffered };
      }
      return { action: 'drop', first, buffered };
    },
    reset() {
      since = null;
      socket = null;
    },
  };
}
