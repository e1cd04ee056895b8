// A loopback proxy between the program and its relay that notes, per connection and with wall
// times, the audio the page has sent (16 kHz samples, decoded from its base64 frames) and every
// result the relay gives back. screen-delay.mjs turns that into the capture delay. It
// passes every byte through unchanged in both directions.
import net from 'node:net';
import { performance } from 'node:perf_hooks';
import { Receiver } from 'ws';

const wall = () => performance.timeOrigin + performance.now();
const HEADER_END = Buffer.from('\r\n\r\n');

// Reads the WebSocket frames of one direction (the page's are masked: read as a server would);
// calls onMessage(opcode, payload) per whole text or binary message. The tap only watches, so a
// frame it cannot read is left to the peers, which see the same bytes.
function frameReader(fromClient, onMessage) {
  const receiver = new Receiver({ isServer: fromClient });
  receiver.on('message', (data, isBinary) => onMessage(isBinary ? 2 : 1, data));
  receiver.on('error', () => {});
  return (data) => { receiver.write(data); };
}

// Passes the HTTP upgrade through, then hands the bytes after it to `frames`.
function afterHandshake(frames) {
  let head = Buffer.alloc(0);
  let upgraded = false;
  return (data) => {
    if (upgraded) return frames(data);
    head = Buffer.concat([head, data]);
    const end = head.indexOf(HEADER_END);
    if (end < 0) return undefined;
    upgraded = true;
    const rest = head.subarray(end + HEADER_END.length);
    head = null;
    return rest.length ? frames(rest) : undefined;
  };
}

// An audio frame is base64 text; the configuration and other client messages are JSON.
function audioSamples(text) {
  if (!text.length || text[0] === '{') return 0;
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.floor(((text.length * 3) / 4 - pad) / 2);
}

function noteResult(conn, text) {
  let m;
  try { m = JSON.parse(text); } catch { return; }
  if (m.type === 'kv_ready') conn.droppedMs = m.droppedMs ?? 0;
  if (m.type !== 'Results') return;
  const alt = m.channel && m.channel.alternatives && m.channel.alternatives[0];
  conn.results.push({
    t: wall(), final: !!m.is_final, start: m.start, duration: m.duration,
    words: ((alt && alt.words) || []).map((w) => ({ word: w.word, start: w.start, end: w.end })),
  });
}

function tapConnection(client, target, connections, sockets) {
  const conn = { opened: wall(), audio: [], parts: [], results: [], droppedMs: 0 };
  connections.push(conn);
  let sent = 0;
  const relay = net.connect(Number(target.port), target.hostname);
  sockets.add(client).add(relay);
  client.once('close', () => sockets.delete(client));
  relay.once('close', () => sockets.delete(relay));
  const fromPage = afterHandshake(frameReader(true, (op, payload) => {
    if (op !== 1) return;
    const n = audioSamples(payload.toString('latin1'));
    if (!n) return;
    sent += n;
    conn.audio.push([wall(), sent]);
    conn.parts.push(Buffer.from(payload.toString('latin1'), 'base64'));
  }));
  const fromRelay = afterHandshake(frameReader(false, (op, payload) => {
    if (op === 1) noteResult(conn, payload.toString('utf8'));
  }));
  client.on('data', (d) => { relay.write(d); fromPage(d); });
  relay.on('data', (d) => { client.write(d); fromRelay(d); });
  client.on('error', () => relay.destroy());
  relay.on('error', () => client.destroy());
  client.on('close', () => relay.end());
  relay.on('close', () => client.end());
}

/** The 16-bit samples a connection's page sent, in order. */
export function sentPcm(conn) {
  const all = Buffer.concat(conn.parts);
  return new Int16Array(all.buffer.slice(all.byteOffset, all.byteOffset + (all.length & ~1)));
}

/**
 * Starts the proxy in front of `relayOrigin` (ws://host:port): { origin, connections, close };
 * a connection is { opened, audio: [[wall ms, samples sent so far]], parts, results, droppedMs }.
 */
export function startRelayTap(relayOrigin) {
  const target = new URL(relayOrigin);
  const connections = [];
  const sockets = new Set();
  const server = net.createServer((client) => tapConnection(client, target, connections, sockets));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({
      origin: `${target.protocol}//127.0.0.1:${server.address().port}`,
      connections,
      close: () => new Promise((r) => {
        server.close(() => r());
        for (const s of sockets) s.destroy();
      }),
    }));
  });
}
