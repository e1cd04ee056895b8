// A local stand-in for the update feed: a release manifest at /latest.json and release
// packages under /pkg/, signed in the detached Ed25519 signature format (an untrusted comment,
// the signature, a trusted comment and a global signature over signature and trusted comment).
// Keys are made fresh by each start; nothing is stored on disk.
//
// The control surface under /__control/ sets what is offered (good or hostile packages, a
// signature by another key, a signed version other than the offered one) and faults on the
// manifest and the download (status codes, hangs, cut-short bodies, garbage).
import crypto from 'node:crypto';
import http from 'node:http';
import zlib from 'node:zlib';

export const PLATFORM = 'linux-x86_64';

function makeKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const keyId = crypto.randomBytes(8);
  const id = Buffer.from(keyId).reverse().toString('hex').toUpperCase();
  const line = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const file = `untrusted comment: minisign public key ${id}\n${line}\n`;
  return { privateKey, keyId, line, file, pubkey: Buffer.from(file).toString('base64') };
}

// The detached signature file's text for `data`.
export function signFile(key, data, trustedComment, { prehashed = true } = {}) {
  const message = prehashed ? crypto.createHash('blake2b512').update(data).digest() : data;
  const sig = crypto.sign(null, message, key.privateKey);
  const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trustedComment)]), key.privateKey);
  const head = Buffer.concat([Buffer.from(prehashed ? 'ED' : 'Ed'), key.keyId, sig]).toString('base64');
  return `untrusted comment: signature from the feed double\n${head}\ntrusted comment: ${trustedComment}\n${global.toString('base64')}\n`;
}

// ---- tar (ustar) writing, hostile entries included ----

function field(buf, offset, length, text) {
  Buffer.from(text, 'latin1').copy(buf, offset, 0, length);
}
function octal(buf, offset, length, n) {
  field(buf, offset, length, n.toString(8).padStart(length - 1, '0') + '\0');
}
const TYPE_FLAG = { file: '0', hardlink: '1', symlink: '2', chardev: '3', blockdev: '4', dir: '5', fifo: '6' };

function tarHeader(e, size) {
  const h = Buffer.alloc(512);
  let name = e.name;
  let prefix = '';
  if (Buffer.byteLength(name) > 100) {
    const cut = name.lastIndexOf('/', 155);
    prefix = name.slice(0, cut);
    name = name.slice(cut + 1);
  }
  field(h, 0, 100, name);
  octal(h, 100, 8, e.mode ?? (e.type === 'dir' ? 0o755 : 0o644));
  octal(h, 108, 8, 0);
  octal(h, 116, 8, 0);
  octal(h, 124, 12, size);
  octal(h, 136, 12, 1700000000);
  field(h, 148, 8, '        ');
  field(h, 156, 1, TYPE_FLAG[e.type || 'file']);
  field(h, 157, 100, e.target || '');
  field(h, 257, 6, 'ustar\0');
  field(h, 263, 2, '00');
  octal(h, 329, 8, e.major || 0);
  octal(h, 337, 8, e.minor || 0);
  field(h, 345, 155, prefix);
  let sum = 0;
  for (const b of h) sum += b;
  field(h, 148, 8, sum.toString(8).padStart(6, '0') + '\0 ');
  return h;
}

/** A gzip-compressed tar of `entries`: {name, type, content, size, target, mode, major, minor}. */
export function makeArchive(entries) {
  const parts = [];
  for (const e of entries) {
    const body = e.type === 'file' || !e.type ? Buffer.from(e.content ?? '') : Buffer.alloc(0);
    const size = e.size ?? body.length;
    const data = body.length >= size ? body.subarray(0, size) : Buffer.concat([body, Buffer.alloc(size - body.length, 0x61)]);
    parts.push(tarHeader(e, size), data, Buffer.alloc((512 - (size % 512)) % 512));
  }
  parts.push(Buffer.alloc(1024));
  return zlib.gzipSync(Buffer.concat(parts));
}

export function goodEntries(version) {
  return [
    { name: 'orlavoce/', type: 'dir' },
    { name: 'orlavoce/orlavoce', content: `#!/bin/sh\necho orlavoce ${version}\n`, mode: 0o755 },
    { name: 'orlavoce/VERSION', content: `${version}\n` },
    { name: 'orlavoce/lib/', type: 'dir' },
    { name: 'orlavoce/lib/current', type: 'symlink', target: '../VERSION' },
  ];
}

// ---- the service ----

export async function startUpdateFeed({ port = 0 } = {}) {
  const keys = { good: makeKey(), other: makeKey() };
  const log = [];
  const hung = new Set();
  let release = null;
  let faults = {};
  let url = '';

  function publish(spec = {}) {
    const version = spec.version || '1.5.16';
    const entries = spec.entries || goodEntries(version);
    let archive = spec.archiveBase64 ? Buffer.from(spec.archiveBase64, 'base64') : makeArchive(entries);
    // A package broken before it was signed: the signature holds, the unpacking fails.
    if (spec.truncateSigned) archive = archive.subarray(0, Math.floor(archive.length / 2));
    const signedVersion = 'signedVersion' in spec ? spec.signedVersion : version;
    const comment = spec.trustedComment ??
      `timestamp:1700000000\tfile:orlavoce-${version}-${PLATFORM}.tar.gz${signedVersion === null ? '' : `\tversion:${signedVersion}`}`;
    let signature = signFile(keys[spec.key || 'good'], archive, comment, { prehashed: spec.prehashed !== false });
    if (spec.tamper === 'archive') {
      archive = Buffer.from(archive);
      archive[archive.length - 20] ^= 0x01;
    }
    if (spec.tamper === 'comment') signature = signature.replace(`version:${signedVersion}`, `version:${signedVersion}9`);
    const file = `orlavoce-${version}-${PLATFORM}.tar.gz`;
    release = {
      version,
      archive,
      file,
      manifest: {
        version,
        notes: spec.notes ?? `Orlavoce ${version}`,
        pub_date: '2026-12-01T00:00:00Z',
        platforms: { [spec.platform || PLATFORM]: { signature: Buffer.from(signature).toString('base64'), url: `${url}/pkg/${file}` } },
      },
    };
    return { version, bytes: archive.length };
  }

  function sendJson(res, status, value) {
    const body = JSON.stringify(value);
    res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
    res.end(body);
  }

  function hang(req, res) {
    hung.add(res);
    res.on('close', () => hung.delete(res));
  }

  function serveManifest(req, res) {
    const f = faults.manifest;
    if (f === 'hang') return hang(req, res);
    if (typeof f === 'number') return sendJson(res, f, { error: 'fault' });
    if (f === 'garbage') {
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end('{"version": 1.5.16,');
    }
    if (!release) return sendJson(res, 404, { error: 'no release' });
    sendJson(res, 200, release.manifest);
  }

  function servePackage(req, res) {
    const f = faults.download;
    if (!release || req.url !== `/pkg/${release.file}`) return sendJson(res, 404, { error: 'no such package' });
    if (f === 'hang') return hang(req, res);
    if (typeof f === 'number') return sendJson(res, f, { error: 'fault' });
    const body = release.archive;
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    if (f === 'truncate') {
      // Announces the whole length, sends half, then drops the connection.
      res.write(body.subarray(0, Math.floor(body.length / 2)), () => res.destroy());
      return;
    }
    if (f === 'stall') {
      res.write(body.subarray(0, Math.floor(body.length / 2)));
      return hang(req, res);
    }
    res.end(body);
  }

  async function readJson(req) {
    let text = '';
    for await (const chunk of req) text += chunk;
    return text ? JSON.parse(text) : {};
  }

  async function control(req, res, path) {
    if (req.method === 'GET' && path === '/pubkey') {
      return sendJson(res, 200, { good: keys.good.pubkey, other: keys.other.pubkey, goodLine: keys.good.line });
    }
    if (req.method === 'GET' && path === '/log') return sendJson(res, 200, log);
    if (req.method === 'POST' && path === '/release') return sendJson(res, 200, publish(await readJson(req)));
    if (req.method === 'POST' && path === '/faults') {
      faults = await readJson(req);
      return sendJson(res, 200, faults);
    }
    if (req.method === 'POST' && path === '/reset') {
      release = null;
      faults = {};
      log.length = 0;
      for (const r of hung) r.destroy();
      return sendJson(res, 200, {});
    }
    sendJson(res, 404, { error: 'unknown control' });
  }

  const server = http.createServer((req, res) => {
    const path = req.url.split('?')[0];
    if (path.startsWith('/__control/')) {
      control(req, res, path.slice('/__control'.length)).catch((e) => sendJson(res, 400, { error: String(e) }));
      return;
    }
    log.push({ method: req.method, path: req.url, accept: req.headers.accept || '', agent: req.headers['user-agent'] || '' });
    if (req.method === 'GET' && path === '/latest.json') return serveManifest(req, res);
    if (req.method === 'GET' && path.startsWith('/pkg/')) return servePackage(req, res);
    sendJson(res, 404, { error: 'not found' });
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    keys,
    log,
    publish,
    setFaults(f) { faults = f; },
    async close() {
      for (const r of hung) r.destroy();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
