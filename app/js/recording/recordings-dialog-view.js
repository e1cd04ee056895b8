// The "Your recordings" dialog over the takes database: list and search, preview, download,
// rename, delete, import, and the request to keep the site's storage.

import { allTakes, deleteTake, getTake, putTake, saveVideoBlob, takeBlob } from './takes-db.js';
import { downloadBlob } from '../dom/download-blob.js';
import { nativeSave } from '../shell/desktop-host.js';
import { askName, askYes } from '../settings/ask.js';

const IMPORT_MAX_BYTES = 134217728;
const RENAME_MAX_CHARS = 150;
const DOWNLOAD_REVOKE_MS = 60000;

export const MSG = Object.freeze({
  noMatch: 'No matching recordings.',
  empty: 'Your next take will appear here. Open a script and choose Record to begin.',
  cannotList: 'Cannot open the local library: ',
  cannotPlay: 'This browser cannot play this take, or it is incomplete. Download the original to try in a video player.',
  tooBig: 'For now, import videos under 128 MB. Larger originals remain safe in your files.',
  confirmDelete: 'Delete this local library copy? Download it first if you want to keep it. Files exported outside the app are not deleted.',
  persistGranted: 'Persistent storage granted. Still download important takes as a backup.',
  persistRefused: 'Persistent storage was not granted. Download important takes to keep them safe.',
  persistUnavailable: 'Storage protection is unavailable here. Download important takes.',
});

const byId = (id) => document.getElementById(id);

// The take engine's phase and the studio's close, given as the dialog is bound.
const engine = {
  phase: () => 'idle',
  closeStudio: () => {},
};

let videoURL = null;
let videoListEpoch = 0;
let videoPreviewEpoch = 0;

const mib = (bytes) => (Number(bytes) || 0) / 1048576;
const errorText = (err) => (err && err.message ? err.message : String(err));

function setMessage(text) {
  const m = byId('videoMessage');
  if (m) m.textContent = text;
}

/** The state words of a take's row. */
function takeStateText(status, takeInProgress) {
  if (status === 'saved') return 'Saved';
  if (status === 'recording') return takeInProgress ? 'Recording' : 'Interrupted — may be incomplete';
  return 'Incomplete — check before using';
}

/** The line under a take's name: when, how big, how long, in what state. */
function takeLine(take, takeInProgress, locale) {
  const parts = [new Date(take.created).toLocaleString(locale), `${mib(take.bytes).toFixed(1)} MB`];
  if (take.duration) parts.push(`${Math.round(take.duration)} sec`);
  parts.push(takeStateText(take.status, takeInProgress));
  return parts.join(' · ');
}

/** The takes a search shows, newest first. */
function matchingTakes(takes, search) {
  const q = String(search || '').trim().toLowerCase();
  return takes
    .filter((t) => String(t.name || '').toLowerCase().includes(q))
    .sort((a, b) => (b.created || 0) - (a.created || 0));
}

/** The storage line: what this site uses of what it may. */
function storageLine({ usage, quota }) {
  return `Device storage: ${Math.round(mib(usage))} MB used of approximately ${((Number(quota) || 0) / 1073741824).toFixed(1)} GB available to this site.`;
}

/** A name cut to at most 150 characters (never inside a character). */
export function renamed(answer) {
  return Array.from(String(answer).trim()).slice(0, RENAME_MAX_CHARS).join('');
}

function clearTakePlayer() {
  videoPreviewEpoch += 1;
  const player = byId('takePlayer');
  if (player) {
    try {
      player.pause();
    } catch {
      // nothing playing
    }
    player.removeAttribute('src');
    try {
      player.load();
    } catch {
      // nothing loaded
    }
    player.hidden = true;
  }
  if (videoURL) {
    URL.revokeObjectURL(videoURL);
    videoURL = null;
  }
}

// Runs a row action with its button disabled; its error goes to the message line.
async function act(button, work) {
  button.disabled = true;
  try {
    await work();
  } catch (err) {
    setMessage(errorText(err));
  } finally {
    if (button.isConnected) button.disabled = button.dataset.lock === 'take' ? engine.phase() !== 'idle' : false;
  }
}

async function preview(take) {
  clearTakePlayer();
  setMessage('');
  const epoch = videoPreviewEpoch;
  const blob = await takeBlob(take);
  const dlg = byId('videoLibrary');
  if (epoch !== videoPreviewEpoch || !dlg || !dlg.open) return;
  const player = byId('takePlayer');
  const url = URL.createObjectURL(blob);
  videoURL = url;
  // Only an error of this take's source counts (clearing the player can report one too).
  player.onerror = () => {
    if (epoch === videoPreviewEpoch && player.currentSrc === url) setMessage(MSG.cannotPlay);
  };
  player.src = url;
  player.hidden = false;
  player.scrollIntoView({ block: 'nearest' });
}

async function download(take) {
  const blob = await takeBlob(take);
  const save = nativeSave();
  if (save && (await save(blob, take.filename))) return;
  downloadBlob(blob, take.filename, DOWNLOAD_REVOKE_MS);
}

function rename(take) {
  return new Promise((resolve) => {
    askName('Recording name', take.name, (answer) => {
      const name = renamed(answer);
      if (!name) return resolve();
      (async () => {
        const fresh = (await getTake(take.id)) || take;
        await putTake({ ...fresh, name });
        await renderVideos();
      })().catch((err) => setMessage(errorText(err))).finally(resolve);
    });
    // A closed question answers nothing: the button comes back when the dialog goes.
    const q = byId('folderDialog');
    if (q) q.addEventListener('close', () => resolve(), { once: true });
  });
}

function remove(take) {
  return new Promise((resolve) => {
    askYes(MSG.confirmDelete, 'Delete', () => {
      clearTakePlayer();
      deleteTake(take.id).then(() => renderVideos()).catch((err) => setMessage(errorText(err))).finally(resolve);
    });
    const q = byId('folderDialog');
    if (q) q.addEventListener('close', () => resolve(), { once: true });
  });
}

function button(label, onClick, lock) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  if (lock) {
    b.dataset.lock = 'take';
    b.disabled = engine.phase() !== 'idle';
  }
  b.addEventListener('click', () => act(b, onClick));
  return b;
}

function takeRow(take, takeInProgress) {
  const li = document.createElement('li');
  li.className = 'video-row';
  li.dataset.takeId = take.id;
  const info = document.createElement('div');
  info.className = 'video-info';
  const name = document.createElement('strong');
  name.className = 'video-name';
  name.textContent = take.name;
  name.title = take.name;
  const line = document.createElement('span');
  line.className = 'small video-line';
  line.textContent = takeLine(take, takeInProgress);
  info.append(name, line);

  const actions = document.createElement('div');
  actions.className = 'video-actions';
  const more = document.createElement('details');
  more.className = 'video-more';
  const summary = document.createElement('summary');
  summary.textContent = 'More';
  const menu = document.createElement('div');
  menu.append(button('Rename', () => rename(take), true), button('Delete', () => remove(take), true));
  more.append(summary, menu);
  // A choice in the menu closes it.
  menu.addEventListener('click', () => { more.open = false; });
  actions.append(button('Preview', () => preview(take)), button('Download', () => download(take)), more);
  li.append(info, actions);
  return li;
}

export async function renderVideos() {
  const epoch = ++videoListEpoch;
  const list = byId('videoList');
  if (!list) return;
  // The rows shown stay until the new ones are in, so the list never blinks empty.
  try {
    const takes = await allTakes();
    if (epoch !== videoListEpoch) return;
    const search = byId('videoSearch') ? byId('videoSearch').value : '';
    const shown = matchingTakes(takes || [], search);
    const inProgress = engine.phase() !== 'idle';
    if (shown.length) setMessage('');
    else setMessage(String(search).trim() ? MSG.noMatch : MSG.empty);
    list.replaceChildren(...shown.map((t) => takeRow(t, inProgress)));
    const storage = navigator.storage;
    if (storage && typeof storage.estimate === 'function') {
      const estimate = await storage.estimate();
      if (epoch !== videoListEpoch) return;
      const line = byId('videoStorage');
      if (line) line.textContent = storageLine(estimate);
    }
  } catch (err) {
    if (epoch !== videoListEpoch) return;
    list.replaceChildren();
    setMessage(MSG.cannotList + errorText(err));
  }
}

function openVideoLibrary() {
  try {
    engine.closeStudio();
  } catch (err) {
    console.error(err);
  }
  const dlg = byId('videoLibrary');
  if (!dlg) return;
  if (!dlg.open) dlg.showModal();
  renderVideos();
}

export function closeVideoLibrary() {
  const dlg = byId('videoLibrary');
  if (dlg && dlg.open) dlg.close();
}

/** The list again when the take's phase changed while the dialog is open. */
export function refreshVideoLibrary() {
  const dlg = byId('videoLibrary');
  if (dlg && dlg.open) renderVideos();
}

async function importVideo(input) {
  const file = input.files && input.files[0];
  try {
    if (!file) return;
    if (file.size > IMPORT_MAX_BYTES) {
      setMessage(MSG.tooBig);
      return;
    }
    await saveVideoBlob(file, file.name);
    await renderVideos();
  } catch (err) {
    setMessage(errorText(err));
  } finally {
    input.value = '';
  }
}

async function protectStorage() {
  const line = byId('videoStorage');
  const say = (t) => {
    if (line) line.textContent = t;
  };
  try {
    const storage = navigator.storage;
    const granted = storage && typeof storage.persist === 'function' ? await storage.persist() : false;
    say(granted ? MSG.persistGranted : MSG.persistRefused);
  } catch {
    say(MSG.persistUnavailable);
  }
}

/** Puts these in place of the take engine's phase and the studio's close (a self-test's stand-ins go in here too). */
export function connectRecordings(parts) {
  Object.assign(engine, parts);
}

let bound = false;
/** Binds the dialog's controls, over the take engine's phase and the studio's close ({ phase, closeStudio }). */
export function bindRecordingsDialog(parts) {
  connectRecordings(parts);
  if (bound) return;
  bound = true;
  const on = (id, type, fn) => {
    const el = byId(id);
    if (el) el.addEventListener(type, fn);
  };
  on('videosBtn', 'click', openVideoLibrary);
  on('studioVideos', 'click', openVideoLibrary);
  on('closeVideoLibrary', 'click', closeVideoLibrary);
  on('videoLibrary', 'close', clearTakePlayer);
  on('videoSearch', 'input', () => renderVideos());
  on('videoImportBtn', 'click', () => byId('videoImport').click());
  on('videoImport', 'change', (ev) => importVideo(ev.target));
  on('videoPersist', 'click', protectStorage);
}
