// The camera's picture in the open reader (mirrored or not) and the resolution it reports.
// DOM-free: the reader's document and feed element come in.

/** The live camera's resolution as "W×H", or '' when there is none or it tells none. */
export function resolutionLabel(stream) {
  const track = stream && stream.getVideoTracks()[0];
  const s = track && typeof track.getSettings === 'function' ? track.getSettings() : null;
  return s && s.width && s.height ? `${s.width}×${s.height}` : '';
}

/** Shows `stream` in the reader `r` ({doc, feed}), or takes the picture away when null. */
export function showInReader(r, stream, mirror) {
  if (!r || !r.doc || !r.feed) return;
  const body = r.doc.body;
  if (stream) {
    r.feed.srcObject = stream;
    r.feed.classList.toggle('selfie', mirror);
    body.classList.toggle('selfie', mirror);
    body.classList.add('cam');
    const p = r.feed.play && r.feed.play();
    if (p && typeof p.catch === 'function') p.catch(() => {});
  } else {
    r.feed.srcObject = null;
    body.classList.remove('cam', 'selfie');
  }
}

/** The camera stopped: the reader's feed is emptied. */
export function clearReaderFeed(r) {
  if (!r || !r.feed) return;
  r.feed.srcObject = null;
  if (r.doc && r.doc.body) r.doc.body.classList.remove('cam');
}
