// Desktop layer, media: the voice pane's access line for the microphone and the camera, and
// its Allow action, which asks again after a refusal.
import { accessLine, unreadText } from './media-words.js';

const ACCESS = {
  audio: { state: 'micPermState', button: 'micPermBtn', name: 'Microphone' },
  video: { state: 'camPermState', button: 'camPermBtn', name: 'Camera' },
};

/** Reads the native status of `kind` and shows it on the pane, when the pane is there. */
export function showAccess(D, kind) {
  const a = ACCESS[kind];
  const state = document.getElementById(a.state);
  const button = document.getElementById(a.button);
  if (!state && !button) return;
  Promise.resolve()
    .then(() => D.invoke('media_permission_status', { kind }))
    .then((status) => {
      const line = accessLine(a.name, status);
      if (state) {
        state.textContent = line.text;
        state.hidden = line.hidden;
      }
      if (button) button.hidden = !line.allow;
    }, (err) => {
      if (state) {
        state.textContent = unreadText(a.name, err);
        state.hidden = false;
      }
    });
}

function bindAccess(D, kind) {
  const button = document.getElementById(ACCESS[kind].button);
  if (button) {
    button.addEventListener('click', () => {
      Promise.resolve()
        .then(() => D.invoke('request_media_permission', { kind, again: true }))
        .then(() => showAccess(D, kind), () => showAccess(D, kind));
    });
  }
  showAccess(D, kind);
}

/** Binds both access lines once the document is there. */
export function bindAccessLines(D) {
  const bindAll = () => {
    bindAccess(D, 'audio');
    bindAccess(D, 'video');
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bindAll);
  else bindAll();
}
