// Desktop layer, page diagnostics at load: whether speech recognition exists here, the page's
// origin and security context, and the content security policy's refusals (directive names
// only), so a support case can tell what this web view offers.
import { pageGlobal } from './globals.js';

export function install(D) {
  D.sections.push('page-diag');
  function diag(event, fields) {
    if (typeof D.diag === 'function') D.diag(event, fields);
  }

  diag('speech.api', {
    speech: typeof window.SpeechRecognition === 'function',
    webkitSpeech: typeof window.webkitSpeechRecognition === 'function',
  });
  var origin = '';
  try { origin = String((window.location && window.location.origin) || ''); } catch (e) { origin = ''; }
  diag('page', {
    origin: origin.slice(0, 64),
    secure: !!window.isSecureContext,
    media: !!(typeof navigator !== 'undefined' && navigator.mediaDevices),
  });

  var violations = 0;
  document.addEventListener('securitypolicyviolation', function (ev) {
    violations++;
    if (violations > 10) return;
    var kind = (ev && (ev.effectiveDirective || ev.violatedDirective)) || 'unknown';
    diag('csp.violation', { kind: String(kind).slice(0, 40) });
  });
  D.violationCount = function () { return violations; };

  function ready() {
    setTimeout(function () {
      diag('page', { phase: 'ready', ok: typeof pageGlobal('OV_OPEN_CAMERA_SETTINGS') === 'function', count: violations });
    }, 1000);
  }
  if (document.readyState === 'complete') ready();
  else window.addEventListener('load', ready);
}
