// A WebSocket client on a bare TCP socket, for what a well-behaved client library will not send:
// messages of endless continuation frames, upgrades that never finish. Also reads a process's
// resident memory.
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';

// One masked client frame. opcode 0 continues a message, 1 starts a text message.
export function clientFrame(opcode, payload, { fin = true } = {}) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload);
  const len = body.length;
  const head = len < 126 ? Buffer.alloc(2) : len < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
  head[0] = (fin ? 0x80 : 0) | opcode;
  if (len < 126) head[1] = 0x80 | len;
  else if (len < 65536) { head[1] = 0x80 | 126; head.writeUInt16BE(len, 2); }
  else { head[1] = 0x80 | 127; head.writeBigUInt64BE(BigInt(len), 2); }
  const mask = randomBytes(4);
  const masked = Buffer.alloc(len);
  for (let i = 0; i < len; i++) masked[i] = body[i] ^ mask[i & 3];
  return Buffer.concat([head, mask, masked]);
}

// The server frames in `bytes` (unmasked): [{opcode, payload}], and what is left over.
export function serverFrames(bytes) {
  const frames = [];
  let at = 0;
  while (bytes.length - at >= 2) {
    let len = bytes[at + 1] & 0x7f;
    let head = 2;
    if (len === 126) { if (bytes.length - at < 4) break; len = bytes.readUInt16BE(at + 2); head = 4; }
    else if (len === 127) { if (bytes.length - at < 10) break; len = Number(bytes.readBigUInt64BE(at + 2)); head = 10; }
    if (bytes.length - at < head + len) break;
    frames.push({ opcode: bytes[at] & 0x0f, payload: bytes.subarray(at + head, at + head + len) });
    at += head + len;
  }
  return { frames, rest: bytes.subarray(at) };
}

// Opens a TCP connection to the relay; `upgrade()` sends the request and resolves once the 101
// came. `frames` collects what the relay sends afterwards; `ended` resolves when it hangs up.
export function rawConnection(url, { protocols = ['orlavoce.v1'] } = {}) {
  const u = new URL(url);
  const socket = net.connect(Number(u.port), u.hostname);
  const conn = { socket, frames: [], status: null, ended: null };
  let buffered = Buffer.alloc(0);
  let headDone;
  const head = new Promise((resolve) => { headDone = resolve; });
  conn.ended = new Promise((resolve) => {
    socket.on('close', () => { headDone(null); resolve(); });
    socket.on('error', () => {});
  });
  socket.on('data', (d) => {
    buffered = Buffer.concat([buffered, d]);
    if (conn.status === null) {
      const end = buffered.indexOf('\r\n\r\n');
      if (end < 0) return;
      conn.status = Number(/^HTTP\/1\.1 (\d+)/.exec(buffered.subarray(0, end).toString('latin1'))?.[1]);
      buffered = buffered.subarray(end + 4);
      headDone(conn.status);
    }
    const { frames, rest } = serverFrames(buffered);
    conn.frames.push(...frames);
    buffered = rest;
  });
  conn.connected = new Promise((resolve) => socket.once('connect', resolve));
  conn.request = () =>
    `GET ${u.pathname}${u.search} HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n` +
    `Sec-WebSocket-Protocol: ${protocols.join(', ')}\r\n\r\n`;
  conn.upgrade = async () => {
    await conn.connected;
    socket.write(conn.request());
    return head;
  };
  conn.texts = () => conn.frames.filter((f) => f.opcode === 1).map((f) => JSON.parse(f.payload.toString()));
  conn.closeFrame = () => {
    const f = conn.frames.find((x) => x.opcode === 8);
    return f && { code: f.payload.readUInt16BE(0), reason: f.payload.subarray(2).toString() };
  };
  // Writes `frame` again and again while the socket takes it, until the relay hangs up or
  // `limit` bytes went out; answers the bytes written.
  conn.flood = (frame, limit) => new Promise((resolve) => {
    let sent = 0;
    let done = false;
    const finish = () => { if (!done) { done = true; resolve(sent); } };
    socket.once('close', finish);
    const pump = () => {
      while (!done && !socket.destroyed && sent < limit) {
        sent += frame.length;
        if (!socket.write(frame)) { socket.once('drain', pump); return; }
      }
      if (sent >= limit) finish();
    };
    pump();
  });
  return conn;
}

export function residentBytes(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]) * 1024;
}
