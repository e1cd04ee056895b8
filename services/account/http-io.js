// Reading requests and writing answers, shared by the service and its test double.

// `read`: the refusal came while the body was being read (the rest of it is left unread, the
// request paused, so the caller may still drop it).
export class BodyTooLarge extends Error {
  constructor(read = false) {
    super('body too large');
    this.read = read;
  }
}

// The body as text; past `limit` bytes it stops reading and throws BodyTooLarge.
export async function readBody(req, limit = Infinity) {
  // a request that declares neither a length nor chunks has no body
  if (req.headers['content-length'] === undefined && req.headers['transfer-encoding'] === undefined) return '';
  const declared = Number(req.headers['content-length']);
  if (Number.isFinite(declared) && declared > limit) throw new BodyTooLarge();
  const chunks = [];
  let size = 0;
  // leaving the loop early must not end the request: that would close the connection under
  // the answer still to be sent
  for await (const c of req.iterator({ destroyOnReturn: false })) {
    size += c.length;
    if (size > limit) {
      req.pause();
      throw new BodyTooLarge(true);
    }
    chunks.push(c);
  }
  return Buffer.concat(chunks).toString('utf8');
}

// JSON of a body, undefined for none or for text that is not JSON.
export function parseJson(text) {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function readCookie(header, name) {
  for (const part of String(header || '').split(';')) {
    const [k, ...v] = part.trim().split('=');
    if (k === name) return v.join('=');
  }
  return null;
}

// Who is asking: a device key as bearer, else (with no bearer at all) the browser session.
export function authOf(store, req) {
  const m = /^Bearer (.+)$/.exec(req.headers.authorization || '');
  const key = m ? m[1] : null;
  const session = readCookie(req.headers.cookie, 'ov_session');
  let user = key ? store.userForKey(key) : null;
  if (!user && !key) user = store.userForSession(session);
  return { key, session, user };
}

export function send(res, status, { json, headers = [], raw } = {}) {
  const flat = [];
  let hasType = false;
  for (const [k, v] of headers) {
    if (k.toLowerCase() === 'content-type') hasType = true;
    flat.push(k, v);
  }
  let payload = raw;
  if (payload === undefined && json !== undefined) {
    payload = Buffer.from(JSON.stringify(json));
    if (!hasType) flat.push('content-type', 'application/json; charset=utf-8');
  }
  const empty = status === 204 || status === 304;
  if (payload !== undefined && !empty) flat.push('content-length', String(payload.length));
  res.writeHead(status, flat);
  res.end(empty ? undefined : payload);
}

export const errorBody = (error, message) => ({ json: { error, message } });
