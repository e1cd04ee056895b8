// Desktop layer, the fetch proxy for /api/ requests: a fetch whose URL is a string beginning
// "/api/" becomes the native command api_fetch, which sends it to the account service with the
// device key; every other call goes to the unpatched fetch, which the section offers as
// nativeFetch.

const NO_BODY = { 204: true, 205: true, 304: true };

function abortReason(f, signal) {
  if (signal.reason !== undefined) return signal.reason;
  return new f.win.DOMException('The operation was aborted.', 'AbortError');
}

function headerMap(f, init, input) {
  const source = (init && init.headers) || (input && typeof input === 'object' ? input.headers : undefined);
  const out = {};
  try {
    new f.win.Headers(source || undefined).forEach((value, name) => { out[name] = value; });
  } catch {
    return null; // a name or value the platform refuses: no headers are sent
  }
  return out;
}

function bodyText(f, init) {
  const body = init ? init.body : undefined;
  if (body === undefined || body === null) return Promise.resolve(null);
  if (typeof body === 'string') return Promise.resolve(body);
  if (typeof f.win.Blob !== 'undefined' && body instanceof f.win.Blob) return body.text();
  return Promise.resolve(String(body));
}

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// One proxied request: settles once, by its answer, its failure or the page's abort.
function createRequest(f, url, input, init) {
  const signal = init && init.signal;
  return {
    url,
    input,
    init,
    signal,
    settled: false,
    // A request the page may abort carries a ticket, unique to this page, that the abort names.
    ticket: signal ? f.ticketPrefix + f.nextTicket++ : null,
    onAbort: null,
  };
}

function abortRequest(f, r, reject) {
  if (r.settled) return;
  r.settled = true;
  reject(abortReason(f, r.signal));
  // The native request ends too; its answer, if one still comes, is dropped.
  Promise.resolve()
    .then(() => f.invoke('api_fetch_abort', { ticket: r.ticket }))
    .catch((e) => { f.log('api_fetch_abort failed', r.url, errorText(e)); });
}

function finish(r) {
  r.settled = true;
  if (r.signal) r.signal.removeEventListener('abort', r.onAbort);
}

function failRequest(f, r, reject, e) {
  if (r.settled) return;
  finish(r);
  const text = errorText(e);
  f.log('api_fetch failed', r.url, text);
  reject(new TypeError('Network request failed: ' + text));
}

function answerRequest(f, r, resolve, answer) {
  if (r.settled) return;
  const res = new f.win.Response(NO_BODY[answer.status] ? null : answer.body, {
    status: answer.status,
    headers: answer.headers || {},
  });
  finish(r);
  resolve(res);
}

function sendRequest(f, r) {
  const { input, init } = r;
  const method = String((init && init.method) || (input && typeof input === 'object' && input.method) || 'GET').toUpperCase();
  const headers = headerMap(f, init, input);
  return bodyText(f, init).then((body) => {
    const args = { req: { method, path: r.url, body, headers } };
    if (r.ticket) args.ticket = r.ticket;
    return f.invoke('api_fetch', args);
  });
}

function proxied(f, url, input, init) {
  const r = createRequest(f, url, input, init);
  return new Promise((resolve, reject) => {
    if (r.signal && r.signal.aborted) {
      reject(abortReason(f, r.signal));
      return;
    }
    r.onAbort = () => abortRequest(f, r, reject);
    if (r.signal) r.signal.addEventListener('abort', r.onAbort, { once: true });
    const fail = (e) => failRequest(f, r, reject, e);
    sendRequest(f, r).then((answer) => answerRequest(f, r, resolve, answer), fail).catch(fail);
  });
}

function routedFetch(f, input, init) {
  const url = typeof input === 'string' ? input : (input && typeof input.url === 'string' ? input.url : '');
  if (url.indexOf('/api/') !== 0) return f.nativeFetch(input, init);
  return proxied(f, url, input, init);
}

export function start(D) {
  const win = window;
  const f = {
    win,
    invoke: D.invoke,
    log: D.log,
    nativeFetch: win.fetch.bind(win),
    ticketPrefix: 'f' + Date.now().toString(36) + Math.random().toString(36).slice(2) + '-',
    nextTicket: 1,
  };
  win.fetch = function fetch(input, init) { return routedFetch(f, input, init); };
  return { nativeFetch: f.nativeFetch };
}
