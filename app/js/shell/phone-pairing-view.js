// The phone-controller group of "Workspace & devices": its buttons, the private link, the
// status line, and the reader's side of a pairing (its state, and the commands it runs).

import { $ } from '../dom/page-elements.js';
import { desktopHandle } from './desktop-host.js';
import { createPhonePairing } from './phone-pairing.js';
import { setTeardownPart } from './teardown-parts.js';
import { isRunning, runMode } from '../reader/run-state.js';
import { countdownPending } from '../reader/countdown-view.js';
import { popupAlive } from '../reader/window-view.js';
import { readerProgressPct } from '../reader/motion-view.js';
import { nudge, stopTransport } from '../reader/transport-view.js';
import { drawQr } from './qr-code-view.js';
import { el } from '../dom/el.js';

const QR_LABEL = 'QR code of the private link: scan it with the phone’s camera';
// The link carries the phone's key in the clear over this network.
const TRUSTED_NETWORK = 'The link works on this network only: pair on a network you trust, as anyone on it who sees the link can control the reader.';

// The service's pages: in the desktop program the account service's address, in a browser the
// site the page came from.
function serviceBase() {
  const desktop = desktopHandle();
  if (desktop && typeof desktop.baseUrl === 'string' && desktop.baseUrl) return desktop.baseUrl;
  return globalThis.location ? globalThis.location.origin : '';
}

const readingShown = () => popupAlive() && Boolean($('controlView')?.classList.contains('active'));
const live = () => isRunning() || countdownPending();
const press = (id) => $(id)?.click();

export function initPhonePairing() {
  const pairBtn = $('pairRemoteBtn');
  if (!pairBtn) return null;
  const details = $('remotePairDetails');
  const link = $('remotePairLink');
  const status = $('remotePairStatus');
  const qr = $('remotePairQr');

  const pairing = createPhonePairing({
    fetch: (...args) => window.fetch(...args),
    base: serviceBase,
    view: {
      pairEnabled: (on) => {
        pairBtn.disabled = !on;
      },
      details: (text) => {
        if (link) link.value = text || '';
        if (details) details.hidden = !text;
        if (details && !$('remotePairTrust')) details.append(el('p', { id: 'remotePairTrust', className: 'small', text: TRUSTED_NETWORK }));
        if (qr) {
          // a slower drawing of an older link never replaces the current one
          qr.dataset.text = text || '';
          drawQr(qr, text || '', { label: QR_LABEL });
        }
      },
      status: (text) => {
        if (status) status.textContent = text;
      },
      selectLink: () => {
        link?.focus();
        link?.select();
      },
    },
    reader: {
      status: () => ({ active: readingShown(), running: live(), mode: runMode(), progress: readerProgressPct() }),
      canRun: readingShown,
      live,
      play: () => press('goBtn'),
      pause: () => stopTransport(),
      restart: () => press('restartBtn'),
      nudge: (direction) => nudge(direction),
    },
    clipboard: (text) => navigator.clipboard.writeText(text),
  });

  pairBtn.addEventListener('click', () => pairing.pair());
  $('copyRemoteLink')?.addEventListener('click', () => pairing.copyLink());
  $('endRemoteBtn')?.addEventListener('click', () => pairing.end());
  // "Use this phone as a controller": the pairing, here, with its link ready to copy.
  $('usePhoneLink')?.addEventListener('click', async (ev) => {
    ev.preventDefault();
    $('grp-phone')?.scrollIntoView({ block: 'nearest' });
    if (!pairing.paired()) await pairing.pair();
    if (pairing.paired()) link?.focus();
  });
  setTeardownPart('pairing', { end: () => pairing.end() });
  return pairing;
}
