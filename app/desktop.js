// Bridge layer: turns the workspace page into the desktop program's page. Does nothing in an
// ordinary browser (no framework objects there).
//
// Each section is a classic script in desktop/ that installs itself on the handle
// (window.__KV_DESKTOP__, made by the first) only when the framework's objects are there.
// They must have replaced fetch, window.open, getUserMedia and the audio context before the
// page script runs, so they arrive with this file: the asset packer (and the page test server)
// serve desktop.js as the sections named below, in this order, followed by this file.
// Later sections (account) join the list.
(function () {
  'use strict';
  var SECTIONS = ['handle', 'errors', 'api-fetch', 'media', 'controls', 'popout-mirror', 'popout-window', 'keep-awake', 'keep-above', 'notices', 'shortcuts', 'licences', 'menu', 'lensgate', 'updates'];

  var D = typeof window !== 'undefined' ? window.__KV_DESKTOP__ : undefined;
  if (!D) return;
  var missing = SECTIONS.filter(function (name) { return D.sections.indexOf(name) < 0; });
  if (missing.length) D.toNative('error', 'bridge sections missing: ' + missing.join(', '));
})();
