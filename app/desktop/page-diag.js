// Desktop layer, page diagnostics at load: whether speech recognition exists here, the page's
// origin and security context, and the content security policy's refusals (directive names
// only), so a support case can tell what this web view offers. Offers violationCount().
import { pageGlobal } from './globals.js';

const MAX_REPORTED = 10;

function diag(D, event, fields) {
  if (typeof D.diag === 'function') D.diag(event, fields);
}

function pageOrigin() {
  try {
    return String((window.location && window.location.origin) || '');
  } catch {
    return '';
  }
}

function onViolation(p, ev) {
  p.violations++;
  if (p.violations > MAX_REPORTED) return;
  const kind = (ev && (ev.effectiveDirective || ev.violatedDirective)) || 'unknown';
  diag(p.D, 'csp.violation', { kind: String(kind).slice(0, 40) });
}

function whenReady(p) {
  setTimeout(() => {
    diag(p.D, 'page', { phase: 'ready', ok: typeof pageGlobal('OV_OPEN_CAMERA_SETTINGS') === 'function', count: p.violations });
  }, 1000);
}

export function start(D) {
  const p = { D, violations: 0 };
  diag(D, 'speech.api', {
    speech: typeof window.SpeechRecognition === 'function',
    webkitSpeech: typeof window.webkitSpeechRecognition === 'function',
  });
  diag(D, 'page', {
    origin: pageOrigin().slice(0, 64),
    secure: Boolean(window.isSecureContext),
    media: Boolean(typeof navigator !== 'undefined' && navigator.mediaDevices),
  });
  document.addEventListener('securitypolicyviolation', (ev) => onViolation(p, ev));
  if (document.readyState === 'complete') whenReady(p);
  else window.addEventListener('load', () => whenReady(p));
  return { violationCount: () => p.violations };
}
