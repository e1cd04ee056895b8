// Finishing one part of a take: a streamed part's sink is closed and its take entered in the
// takes database; a part held in memory is joined into one file, a copy kept in Recordings, and
// saved natively or downloaded. Says what became of it; never says saved when it was not.
// DOM-free: works on the take's record (take-record.js).

import { TEXT, errMessage, partLabel, streamedSavedText, closeFailedText, saveCancelledText, nativeSavedText,
  downloadingText, wholeMib } from './take-texts.js';

/** The takes database's entry for a streamed part once its sink is closed. */
export function takeEntry({ id, part, sink, closed, closeError, duration, mime }) {
  const entry = {
    id, name: part.name, filename: part.name, created: part.start, status: closeError ? 'interrupted' : 'saved',
    bytes: part.bytes, duration, mime,
  };
  if (sink.handle) entry.handle = sink.handle;
  else entry.path = typeof closed === 'string' ? closed : sink.path;
  return entry;
}

/** Finishes a part; answers true when its failure must stop the take that is still recording. */
export async function finishPart(t, part) {
  const label = partLabel(t.multi, part.n);
  const duration = Math.max(0, (t.deps.now() - part.start) / 1000);
  const mime = (part.rec && part.rec.mimeType) || '';
  if (part.sink) return finishStreamed(t, part, { label, duration, mime });
  await finishHeld(t, part, { label, mime });
  return false;
}

const noDataUnlessSplit = (t) => {
  // A part that captured nothing is a failure, never a saved take (a split take's empty last
  // part is only skipped).
  if (!t.multi && !t.failure) t.failure = TEXT.noData;
};

async function finishStreamed(t, part, { label, duration, mime }) {
  const sink = part.sink;
  if (t.sink === sink) t.sink = null;
  const empty = part.bytes === 0;
  if (empty && !sink.library) {
    noDataUnlessSplit(t);
    await t.deps.sinks.discardRecordingSink(sink);
    return false;
  }
  let closed;
  let closeError = null;
  try {
    closed = await sink.close();
  } catch (err) {
    closeError = err;
  }
  if (empty) noDataUnlessSplit(t);
  if (!sink.library && part.bytes > 0) {
    const entry = takeEntry({ id: t.deps.uuid(), part, sink, closed, closeError, duration, mime });
    if (!(await storeEntry(t, entry)) && !closeError) {
      t.ui.message(TEXT.libraryRecordFailed, true);
      return false;
    }
  }
  if (closeError) {
    t.failure = closeFailedText(label, closeError);
    t.ui.message(t.failure, true);
    return t.phase === 'recording';
  }
  if (!t.failure && part.bytes > 0) t.ui.message(streamedSavedText(label, sink.library, part.bytes));
  return false;
}

async function storeEntry(t, entry) {
  try {
    const db = t.deps.takes();
    if (db) {
      await db.putTake(entry);
      return true;
    }
  } catch { /* not stored */ }
  return false;
}

async function finishHeld(t, part, { label, mime }) {
  const chunks = part.chunks;
  if (!chunks.length) {
    noDataUnlessSplit(t);
    return;
  }
  const blob = t.deps.makeBlob(chunks, mime || 'video/webm');
  part.chunks = [];
  if (t.chunks === chunks) t.chunks = part.chunks;
  const kept = await keepCopy(t, blob, part.name);
  const size = wholeMib(blob.size);
  if (await saveNatively(t, blob, { name: part.name, label, size, kept })) return;
  t.deps.download(blob, part.name);
  t.ui.message(downloadingText(label, part.name, size, kept), !kept);
}

async function keepCopy(t, blob, name) {
  try {
    const db = t.deps.takes();
    if (db) {
      await db.saveVideoBlob(blob, name);
      return true;
    }
  } catch { /* not kept */ }
  return false;
}

// True when the native save answered (saved, or the user turned the file away): nothing is
// downloaded then. False when there is none or it failed.
async function saveNatively(t, blob, { name, label, size, kept }) {
  const save = t.deps.nativeSave();
  if (!save) return false;
  try {
    // { saved: path }, { cancelled: true }, or false when the native save failed.
    const answer = await save(blob, name);
    if (answer && answer.cancelled) {
      // Nothing was saved, whatever else happened.
      if (!t.failure) t.failure = saveCancelledText(label, kept);
      return true;
    }
    if (answer) {
      t.ui.message(nativeSavedText(label, size, kept), !kept);
      return true;
    }
    t.diag('native-save-failed', { error: 'the native save failed' });
  } catch (err) {
    t.diag('native-save-failed', { error: errMessage(err) });
  }
  return false;
}
