// Bridge layer, site links: a root-relative link in the workspace ("/help", "/remote") names a
// page of the account service's website, which the system browser opens; the workspace itself
// never navigates away (an open editor's text would be lost). The brand link ("/") stays put.
(function () {
  'use strict';
  var D = typeof window !== 'undefined' ? window.__KV_DESKTOP__ : undefined;
  if (!D) return;
  D.sections.push('site-links');

  var OWN_PAGES = ['/', '/index.html'];

  function tell(text) {
    var note = document.getElementById('note');
    if (!note) return;
    note.textContent = text;
    note.classList.add('bad');
    note.hidden = false;
  }

  function siteHost() {
    try { return new URL(D.baseUrl).host || D.baseUrl; } catch (e) { return D.baseUrl || 'the website'; }
  }

  document.addEventListener('click', function (ev) {
    if (ev.defaultPrevented || ev.button !== 0) return;
    var a = ev.target && ev.target.closest ? ev.target.closest('a[href]') : null;
    if (!a || a.hasAttribute('download')) return;
    var href = a.getAttribute('href') || '';
    // Only links written as paths of our own origin; fragments and other schemes are left alone.
    if (href.charAt(0) !== '/' || href.charAt(1) === '/') return;
    var url;
    try { url = new URL(href, location.href); } catch (e) { return; }
    ev.preventDefault();
    if (OWN_PAGES.indexOf(url.pathname) >= 0 && !url.search) return;
    var path = url.pathname + url.search + url.hash;
    Promise.resolve()
      .then(function () { return D.invoke('open_external', { path: path }); })
      .catch(function (err) {
        D.toNative('error', 'open_external ' + path + ' failed: ' + String(err));
        tell('Could not open the browser. The page is at ' + siteHost() + path + '.');
      });
  });
})();
