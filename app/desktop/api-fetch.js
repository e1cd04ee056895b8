// Desktop layer, the fetch proxy for /api/ requests.
export function install(D) {
  D.sections.push('api-fetch');

  // A fetch whose URL is a string beginning "/api/" becomes the native command api_fetch, which
  // sends it to the account service with the device key; every other call goes to the
  // unpatched fetch (nativeFetch).
  function installApiFetch(win, invoke, log) {
    var nativeFetch = win.fetch.bind(win);
    var NO_BODY = { 204: true, 205: true, 304: true };
    // A request the page may abort carries a ticket, unique to this page, that the abort names.
    var ticketPrefix = 'f' + Date.now().toString(36) + Math.random().toString(36).slice(2) + '-';
    var nextTicket = 1;

    function abortReason(signal) {
      if (signal.reason !== undefined) return signal.reason;
      return new win.DOMException('The operation was aborted.', 'AbortError');
    }

    function headerMap(init, input) {
      var source = (init && init.headers) || (input && typeof input === 'object' ? input.headers : undefined);
      var out = {};
      try {
        new win.Headers(source || undefined).forEach(function (value, name) { out[name] = value; });
      } catch (e) {
        return null; // a name or value the platform refuses: no headers are sent
      }
      return out;
    }

    function bodyText(init) {
      var body = init ? init.body : undefined;
      if (body === undefined || body === null) return Promise.resolve(null);
      if (typeof body === 'string') return Promise.resolve(body);
      if (typeof win.Blob !== 'undefined' && body instanceof win.Blob) return body.text();
      return Promise.resolve(String(body));
    }

    function errorText(e) {
      if (typeof e === 'string') return e;
      if (e && typeof e.message === 'string') return e.message;
      return String(e);
    }

    function proxied(url, input, init) {
      var signal = init && init.signal;
      return new Promise(function (resolve, reject) {
        if (signal && signal.aborted) {
          reject(abortReason(signal));
          return;
        }
        var settled = false;
        var ticket = signal ? ticketPrefix + nextTicket++ : null;
        function onAbort() {
          if (settled) return;
          settled = true;
          reject(abortReason(signal));
          // The native request ends too; its answer, if one still comes, is dropped.
          Promise.resolve()
            .then(function () { return invoke('api_fetch_abort', { ticket: ticket }); })
            .catch(function (e) { log('api_fetch_abort failed', url, errorText(e)); });
        }
        if (signal) signal.addEventListener('abort', onAbort, { once: true });
        function done() {
          settled = true;
          if (signal) signal.removeEventListener('abort', onAbort);
        }
        function fail(e) {
          if (settled) return;
          done();
          var text = errorText(e);
          log('api_fetch failed', url, text);
          reject(new TypeError('Network request failed: ' + text));
        }
        var method = String((init && init.method) || (input && typeof input === 'object' && input.method) || 'GET').toUpperCase();
        var headers = headerMap(init, input);
        bodyText(init)
          .then(function (body) {
            var args = { req: { method: method, path: url, body: body, headers: headers } };
            if (ticket) args.ticket = ticket;
            return invoke('api_fetch', args);
          })
          .then(function (answer) {
            if (settled) return;
            var res = new win.Response(NO_BODY[answer.status] ? null : answer.body, {
              status: answer.status,
              headers: answer.headers || {},
            });
            done();
            resolve(res);
          }, fail)
          .catch(fail);
      });
    }

    win.fetch = function fetch(input, init) {
      var url = typeof input === 'string' ? input : (input && typeof input.url === 'string' ? input.url : '');
      if (url.indexOf('/api/') !== 0) return nativeFetch(input, init);
      return proxied(url, input, init);
    };

    return nativeFetch;
  }
  D.nativeFetch = installApiFetch(window, D.invoke, D.log);
}
