// The phone's half of a pairing: reads the reader's state once a second and sends the
// buttons' commands. The pairing id and the phone's key come from the link's fragment.
(function () {
  'use strict';
  var POLL_MS = 1000;
  var DEADLINE_MS = 5000;
  var ID = /^rm_[A-Za-z0-9_-]{8,64}$/;
  var KEY = /^[A-Z]{2}-[A-Za-z0-9_-]{16,128}$/;
  var MODE_TEXT = { voice: 'Voice', auto: 'Auto-scroll', off: 'Manual' };

  var $ = function (id) { return document.getElementById(id); };
  var params = new URLSearchParams(location.hash.replace(/^#/, ''));
  var room = params.get('room') || '';
  var key = params.get('key') || '';
  var buttons = Array.prototype.slice.call(document.querySelectorAll('button[data-command]'));
  var timer = null;
  var inFlight = false;
  var over = false;

  function setState(text) { $('readerState').textContent = text; }
  function setNote(text) { $('phoneNote').textContent = text || ''; }
  function enable(on) { buttons.forEach(function (b) { b.disabled = !on; }); }

  function call(method, path, body) {
    var ctl = new AbortController();
    var deadline = setTimeout(function () { ctl.abort(); }, DEADLINE_MS);
    return fetch('/api/remote/' + encodeURIComponent(room) + path, {
      method: method,
      headers: { authorization: 'Bearer ' + key, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: ctl.signal,
      cache: 'no-store',
    }).then(function (res) {
      return res.text().then(function (text) {
        var json = null;
        try { json = text ? JSON.parse(text) : null; } catch (e) { json = null; }
        if (!res.ok) {
          var e = new Error((json && typeof json.message === 'string' && json.message) || 'The connection to the reader was interrupted.');
          e.status = res.status;
          throw e;
        }
        return json;
      });
    }, function (e) {
      var failed = new Error(ctl.signal.aborted ? 'The account service did not answer in time.' : 'The account service cannot be reached.');
      failed.status = 0;
      throw failed;
    }).finally(function () { clearTimeout(deadline); });
  }

  function end(message) {
    over = true;
    if (timer) clearTimeout(timer);
    timer = null;
    enable(false);
    setState((message || 'This pairing has ended.') + ' Pair again in Orlavoce on the reading device.');
  }

  function describe(reply) {
    var s = reply && reply.status;
    if (!reply || !reply.connected || !s) return 'The reader is not connected. Keep Orlavoce open on the reading device.';
    if (!s.active) return 'Connected. Open a script in the reader to control it.';
    var what = s.running ? 'Running' : 'Paused';
    return 'Connected · ' + what + ' · ' + (MODE_TEXT[s.mode] || 'Manual') + ' · ' + s.progress + '% read';
  }

  function poll() {
    timer = null;
    if (over || inFlight) return;
    inFlight = true;
    call('GET', '/reader').then(function (reply) {
      if (over) return;
      setState(describe(reply));
      var p = reply && reply.status ? reply.status.progress : 0;
      $('progressBar').style.width = Math.max(0, Math.min(100, Number(p) || 0)) + '%';
      enable(Boolean(reply && reply.connected && reply.status && reply.status.active));
    }, function (e) {
      if (over) return;
      if (e.status === 401 || e.status === 404) end(e.message);
      else setState(e.message);
    }).finally(function () {
      inFlight = false;
      if (!over) timer = setTimeout(poll, POLL_MS);
    });
  }

  function send(command) {
    setNote('');
    call('POST', '/commands', { command: command }).then(function () {
      if (!over) setNote('');
    }, function (e) {
      if (over) return;
      if (e.status === 401 || e.status === 404) end(e.message);
      else setNote(e.message);
    });
  }

  buttons.forEach(function (b) {
    b.addEventListener('click', function () { send(b.dataset.command); });
  });

  enable(false);
  if (!ID.test(room) || !KEY.test(key)) {
    over = true;
    setState('This page needs the private link from Orlavoce. Pair a phone on the reading device, then open its link here.');
    return;
  }
  poll();
})();
