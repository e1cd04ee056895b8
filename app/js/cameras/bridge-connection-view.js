// The panel's connection to a camera service: connecting from the address and token fields,
// the poll every POLL_MS for as long as it lasts, the built-in service, record commands on the
// selected cameras, and the disconnect (which never stops a camera's take).

import {
  POLL_MS, PANEL_TEXT, errorText, needsPlainHttpConsent, readState, keptSelection, onlineText, sendingText,
  commandFailure, commandText,
} from './bridge-panel.js';
import { cancelPoll, setText } from './bridge-panel-record.js';
import { drawList, updateButtons } from './bridge-list-view.js';
import { previewEnd } from './bridge-preview-view.js';

/** Shows the plain-http consent only when a token would go to another machine unencrypted. */
export function updateConsentRow(p) {
  const row = p.$('bridgePlainHttpRow');
  if (!row) return;
  const needed = needsPlainHttpConsent(p.$('bridgeAddress').value) && p.$('bridgeToken').value !== '';
  row.hidden = !needed;
  if (!needed) p.$('bridgePlainHttp').checked = false;
}

function schedulePoll(p, gen, delay) {
  cancelPoll(p);
  p.timer = p.setTimer(() => {
    p.timer = null;
    poll(p, gen);
  }, delay);
}

async function poll(p, gen) {
  if (!p.session || gen !== p.generation) return;
  const session = p.session;
  try {
    const reply = await p.lensgate().state(session.address, session.token, session.plainHttp);
    if (gen !== p.generation) return;
    const { cameras, alarms } = readState(reply);
    p.cameras = cameras;
    p.fresh = true;
    p.selected = keptSelection(p.selected, cameras);
    p.alarms = alarms;
    drawList(p);
    setText(p, 'bridgeStatus', onlineText(cameras.length, cameras.length ? p.now().toLocaleTimeString() : ''));
  } catch (e) {
    if (gen !== p.generation) return;
    p.fresh = false;
    drawList(p);
    setText(p, 'bridgeStatus', PANEL_TEXT.unavailable + errorText(e));
  }
  if (gen === p.generation) schedulePoll(p, gen, POLL_MS);
}

// The fields are locked while connected; Disconnect works only then.
function lockFields(p, locked) {
  p.$('bridgeAddress').disabled = locked;
  p.$('bridgeToken').disabled = locked;
  p.$('bridgeConnect').disabled = locked;
  if (p.$('bridgePlainHttp')) p.$('bridgePlainHttp').disabled = locked;
  p.$('bridgeDisconnect').disabled = !locked;
}

/** Starts a connection from the fields; resolves after its first poll. */
export function connect(p) {
  if (!p.lensgate()) {
    setText(p, 'bridgeStatus', PANEL_TEXT.noDesktop);
    return Promise.resolve();
  }
  p.generation += 1;
  const gen = p.generation;
  cancelPoll(p);
  p.session = {
    address: p.$('bridgeAddress').value.trim(),
    token: p.$('bridgeToken').value,
    plainHttp: p.$('bridgePlainHttp') ? p.$('bridgePlainHttp').checked : false,
  };
  p.fresh = false;
  p.busy = false;
  lockFields(p, true);
  setText(p, 'bridgeStatus', PANEL_TEXT.connecting);
  updateButtons(p);
  return poll(p, gen);
}

export function disconnect(p) {
  p.generation += 1;
  cancelPoll(p);
  p.session = null;
  p.fresh = false;
  p.busy = false;
  previewEnd(p);
  p.cameras = [];
  p.selected = new Set();
  p.alarms = [];
  p.$('bridgeToken').value = '';
  lockFields(p, false);
  updateConsentRow(p);
  setText(p, 'bridgeStatus', PANEL_TEXT.disconnected);
  setText(p, 'bridgeCommandStatus', '');
  drawList(p);
}

/** Starts the program's built-in camera service and connects to it. */
export async function useBundled(p) {
  const lg = p.lensgate();
  if (!lg || typeof lg.bundled !== 'function') {
    setText(p, 'bridgeBuiltInStatus', PANEL_TEXT.builtInMissing);
    return;
  }
  const button = p.$('bridgeBuiltIn');
  button.disabled = true;
  setText(p, 'bridgeBuiltInStatus', PANEL_TEXT.builtInStarting);
  try {
    const info = await lg.bundled();
    p.$('bridgeAddress').value = info && typeof info.address === 'string' ? info.address : '';
    p.$('bridgeToken').value = info && typeof info.token === 'string' ? info.token : '';
    if (p.$('bridgePlainHttp')) p.$('bridgePlainHttp').checked = false;
    updateConsentRow(p);
    await connect(p);
    setText(p, 'bridgeBuiltInStatus', PANEL_TEXT.builtInReady);
  } catch (e) {
    setText(p, 'bridgeBuiltInStatus', errorText(e));
  } finally {
    button.disabled = false;
  }
}

/** Sends start (or stop) to every selected camera, then polls at once. */
export async function recordCommand(p, start) {
  const selected = p.cameras.filter((c) => p.selected.has(c.id));
  if (p.busy || !p.fresh || !p.session || !selected.length) return;
  const gen = p.generation;
  const session = p.session;
  p.busy = true;
  cancelPoll(p);
  drawList(p);
  setText(p, 'bridgeCommandStatus', sendingText(start, selected.length));
  const results = await Promise.all(selected.map((cam) =>
    Promise.resolve()
      .then(() => p.lensgate().record(session.address, session.token, cam.id, start, session.plainHttp))
      .then(() => null, (e) => commandFailure(cam, e))));
  if (gen !== p.generation) return;
  p.busy = false;
  setText(p, 'bridgeCommandStatus', commandText(results.filter((r) => r !== null)));
  await poll(p, gen);
}
