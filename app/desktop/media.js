// Desktop layer, media: the native permission step in front of getUserMedia, and an audio
// context that resumes itself (media-audio.js). The words are media-words.js; the voice pane's
// access lines media-access.js.
import { explained, kindsOf, refused } from './media-words.js';
import { bindAccessLines, showAccess } from './media-access.js';
import { wrapAudioContext } from './media-audio.js';

export function start(D) {
  askFirst(D);
  wrapAudioContext(D);
}

// The web view refuses capture the program was never allowed, without asking: make the
// native request first, so the user is asked and a refusal gets a clear message.
// The step goes where getUserMedia is defined (in the web view, the MediaDevices prototype),
// not on navigator.mediaDevices itself: the web view drops that object when the page holds no
// reference to it, with whatever was set on it, and hands out a new one at the next use.
function askFirst(D) {
  const md = navigator.mediaDevices;
  if (!md || typeof md.getUserMedia !== 'function') return;
  const owner = definerOf(md, 'getUserMedia');
  const own = owner.getUserMedia;
  bindAccessLines(D);
  owner.getUserMedia = function (constraints) {
    const devices = this || navigator.mediaDevices;
    const kinds = kindsOf(constraints);
    if (!kinds.length) return own.call(devices, constraints);
    return askEach(D, kinds, () => own.call(devices, constraints).catch((err) => { throw explained(err, kinds); }));
  };
}

// The object in `obj`'s prototype chain that holds `name` itself.
function definerOf(obj, name) {
  let o = obj;
  while (o && !Object.prototype.hasOwnProperty.call(o, name)) o = Object.getPrototypeOf(o);
  return o || obj;
}

// Each kind in turn; a native request that fails to answer lets the web view decide.
function askEach(D, kinds, capture) {
  let i = 0;
  function next() {
    if (i >= kinds.length) return capture();
    const kind = kinds[i++];
    return Promise.resolve()
      .then(() => D.invoke('request_media_permission', { kind }))
      .then((granted) => {
        // The answer may have changed what the program holds: the pane says it now.
        showAccess(D, kind);
        return granted !== false;
      }, () => true)
      .then((ok) => {
        if (!ok) throw refused(kind);
        return next();
      });
  }
  return next();
}
