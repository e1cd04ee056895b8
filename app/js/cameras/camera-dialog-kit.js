// The camera-device dialog's building blocks: the one way to send a setup operation, buttons
// that run an action, labelled fields, disclosure panels and twin number/slider inputs.
import { el } from '../dom/el.js';
import { lensgate } from '../shell/desktop-host.js';
import { DialogError, errorText } from './camera-devices-text.js';

/** One setup operation through the camera service; rejects when there is none. */
export function cameraSetup(operation, payload) {
  const lg = lensgate();
  if (!lg || typeof lg.setup !== 'function') return Promise.reject(new DialogError('The camera service is not available.'));
  return Promise.resolve(lg.setup(operation, payload === undefined ? {} : payload));
}

/** A button that runs its action: disabled while it runs, its error in the status line. */
export function actionButton(say, label, action, className) {
  const b = el('button', { type: 'button', text: label, className: className || '' });
  b.addEventListener('click', () => {
    b.disabled = true;
    Promise.resolve().then(action).catch((e) => { say(errorText(e)); }).then(() => { b.disabled = false; });
  });
  return b;
}

export function field(labelText, input) {
  const id = 'ov-cam-f' + Math.random().toString(36).slice(2, 9);
  input.id = id;
  return el('div', { className: 'ov-field' }, [el('label', { text: labelText, attrs: { for: id } }), input]);
}

/** A panel with a summary; the three kinds of camera share one group, so one opens at a time. */
export function disclosure(title, open, group) {
  const d = el('details', { className: 'ov-connect' });
  if (group) d.setAttribute('name', 'ov-camera-kind');
  d.open = !!open;
  d.append(el('summary', { text: title }));
  return d;
}

export const base36Id = (prefix, now = Date.now()) => prefix + now.toString(36);

/** Two inputs that show the same value: typing in one moves the other. */
export function tie(a, b) {
  a.addEventListener('input', () => { b.value = a.value; });
  b.addEventListener('input', () => { a.value = b.value; });
}

/** A labelled check box with its text after it. */
export const checkLabel = (box, text) => el('label', null, [box, document.createTextNode(' ' + text)]);
