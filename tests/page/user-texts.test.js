// The texts users read, against the wording they are written to, and a sweep of every text
// the program can show for directions to tools or settings that this desktop does not have.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CLOUD_MSG } from '../../app/js/voice/cloud/engine.js';
import { MSG as BASIC_MSG } from '../../app/js/voice/basic/browser-engine.js';
import { MSG_TEXT_TOO_LARGE, MSG_TOO_MUCH_FORMATTING } from '../../app/js/import/import-pipeline.js';
import {
  MSG_BACKUP_SHAPE, MSG_BACKUP_SCRIPT, MSG_BACKUP_SCRIPT_SIZE, MSG_BACKUP_SIZE, MSG_RESTORED_SIZE, MSG_NO_STORAGE, MSG_RESTORE_REFUSED,
} from '../../app/js/import/library-backup.js';
import { MSG_NO_WORKER, MSG_PARSE_BUSY, MSG_PARSE_TOO_LONG, MSG_PARSE_UNSAFE } from '../../app/js/import/document-parse.js';
import { MSG_FOLDER_CAPPED, MSG_FOLDER_EMPTY } from '../../app/js/import/folder-upload.js';
import { MSG_IMPORT_RUNNING, MSG_READ_TOO_LONG } from '../../app/js/import/import-operation.js';
import { MSG_ZIP_TOO_LARGE } from '../../app/js/import/zip-store.js';
import { MSG_OFFER_REFUSED } from '../../app/js/library/guest-offer.js';
import { MSG_UNDO_REFUSED } from '../../app/js/library/library-undo.js';
import { MSG_NO_WORDS, MSG_REFUSED, MSG_BLOCKED, MSG_KEPT_SESSION } from '../../app/js/editor/editor-core.js';
import { ACCESS_TIMED_OUT } from '../../app/js/recording/camera.js';
import { NO_RESULTS_TEXT } from '../../app/js/settings/search-rules.js';
import { MSG as STUDIO_MSG } from '../../app/js/recording/record-studio-view.js';
import { MSG as TAKES_MSG } from '../../app/js/recording/recordings-dialog-view.js';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// [where the text is shown, the text as the code has it, the wording it must have]
const WORDING = [
  ['voice reconnecting', CLOUD_MSG.reconnecting, 'Voice tracking is reconnecting — keep going, scrolling continues.'],
  ['voice dropped', CLOUD_MSG.dropped, 'Voice tracking dropped — still retrying in the background. Scrolling is manual until it returns; you can switch Engine if you prefer.'],
  ['voice not authorised', CLOUD_MSG.notAuthorised, 'Voice tracking could not be authorised. Sign in again.'],
  ['voice token refused', CLOUD_MSG.tokenRefused, 'Cloud voice could not be authorised. Basic voice recognition works meanwhile.'],
  ['voice send pressure', CLOUD_MSG.pressure, 'Voice tracking skipped audio because the connection is slow. Keep reading to resync, or click your current word.'],
  ['voice pressure reconnect', CLOUD_MSG.pressureReconnect, 'Voice tracking is reconnecting because the connection is too slow. Some speech was skipped.'],
  ['cloud microphone refused', CLOUD_MSG.micDenied, 'Microphone permission denied. Click the lock icon in the address bar, allow the microphone, then try again.'],
  ['cloud audio did not start', CLOUD_MSG.audioNoStart, 'Microphone audio could not start. Press Listen again to retry.'],
  ['basic microphone refused', BASIC_MSG.micDenied, 'Microphone permission denied. Click the lock icon in the address bar, allow the microphone, then try again.'],
  ['basic did not start', BASIC_MSG.noStart, 'Basic voice recognition could not start. Check microphone permission, then press Listen again, or use manual scrolling.'],
  ['basic blocked', BASIC_MSG.blocked, 'Microphone access is off for this site. Allow it from the lock icon in the address bar, then press Listen again.'],
  ['text import too large', MSG_TEXT_TOO_LARGE, 'Text imports must be smaller than 2 MB. Split the document or paste a shorter script.'],
  ['too much formatting', MSG_TOO_MUCH_FORMATTING, 'That document has too much formatting. Paste plain text instead.'],
  ['backup shape', MSG_BACKUP_SHAPE, 'Choose a Orlavoce library backup with up to 2,000 scripts.'],
  ['backup script invalid', MSG_BACKUP_SCRIPT, 'A script in this backup is invalid.'],
  ['backup script size', MSG_BACKUP_SCRIPT_SIZE, 'A script is larger than 2 MB.'],
  ['backup size', MSG_BACKUP_SIZE, 'Library backups must be no larger than 20 MB.'],
  ['restored script size', MSG_RESTORED_SIZE, 'A script is larger than 2 MB after restoring its formatting.'],
  ['backup without storage', MSG_NO_STORAGE, 'Browser storage is unavailable. Keep your backup.'],
  ['restore refused', MSG_RESTORE_REFUSED, 'There is not enough browser storage to restore this backup. Your original scripts are unchanged.'],
  ['no import worker', MSG_NO_WORKER, 'This browser cannot safely import Word or PDF files. Copy the text into a new script instead.'],
  ['import worker busy', MSG_PARSE_BUSY, 'Another document is being imported. Wait for it to finish before trying again.'],
  ['import too long', MSG_PARSE_TOO_LONG, 'Document import took too long. Split the document or copy its text into a new script.'],
  ['import unsafe', MSG_PARSE_UNSAFE, 'The document reader could not complete safely. Copy the text into a new script instead.'],
  ['folder upload capped', MSG_FOLDER_CAPPED, 'Only the first 200 scripts of a folder upload are imported; upload the rest separately.'],
  ['folder upload empty', MSG_FOLDER_EMPTY, 'No scripts imported: the folder has no files.'],
  ['import running', MSG_IMPORT_RUNNING, 'An import is already running. Wait for it to finish before choosing another file.'],
  ['file read too long', MSG_READ_TOO_LONG, 'Reading the file took too long. Try the import again.'],
  ['zip too large', MSG_ZIP_TOO_LARGE, 'That selection is too large for one .zip. Export fewer scripts at a time.'],
  ['guest offer refused', MSG_OFFER_REFUSED, 'This browser could not save the change, so the scripts stay on this device.'],
  ['undo refused', MSG_UNDO_REFUSED, 'Could not undo: this browser could not save the change.'],
  ['editor without words', MSG_NO_WORDS, 'Add some script text before saving.'],
  ['editor refused', MSG_REFUSED, 'Not saved: this browser refused to store the script (its storage is full or blocked).'],
  ['editor blocked', MSG_BLOCKED, 'Not saved: this browser is not letting Orlavoce store anything.'],
  ['kept for the session', MSG_KEPT_SESSION, 'Kept for this session only — this browser is not saving scripts. Download a copy before closing.'],
  ['camera timed out', ACCESS_TIMED_OUT, 'Camera did not start. Try Allow camera access again.'],
  ['settings search empty', NO_RESULTS_TEXT, 'No settings found. Try “delay”, “accuracy”, “font”, “camera” or “spacing”, or choose a category above.'],
  ['studio camera off', STUDIO_MSG.cameraOff, 'Camera is off. Turn it on to record; you can still prompt without a camera.'],
  ['take cannot play', TAKES_MSG.cannotPlay, 'This browser cannot play this take, or it is incomplete. Download the original to try in a video player.'],
  ['take import too big', TAKES_MSG.tooBig, 'For now, import videos under 128 MB. Larger originals remain safe in your files.'],
  ['storage kept', TAKES_MSG.persistGranted, 'Persistent storage granted. Still download important takes as a backup.'],
  ['storage not kept', TAKES_MSG.persistRefused, 'Persistent storage was not granted. Download important takes to keep them safe.'],
];

test('user-facing texts have their exact wording', () => {
  for (const [where, actual, wording] of WORDING) assert.equal(actual, wording, where);
});

// Directions to another system's tools or settings: none of them exists on this desktop.
// Access to the microphone and camera is the program's own setting here, and the sign-in
// key lives in the desktop's keyring.
const ELSEWHERE = [
  ['a keychain tool', /Keychain Access/i],
  ['a system keychain', /system keychain/i],
  ['allowing keychain access', /keychain access/i],
  ['a settings app', /System Settings/],
  ['a preferences app', /System Preferences/],
  ['a privacy settings page', /Privacy\s*(&|&amp;|and)\s*Security/i],
  ['another system’s settings', /Windows Settings/i],
  ['a control panel', /Control Panel/],
  ['a file browser of another system', /\bFinder\b/],
];

const SKIP = new Set(['licenses', 'node_modules', 'fonts']);
const VENDORED = /(\.min\.js|webm-muxer\.mjs)$/;
const TEXT_FILE = /\.(js|mjs|html|json|css|cpp|h|md)$/;

function files(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (SKIP.has(e.name)) continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...files(p));
    else if (TEXT_FILE.test(e.name) && !VENDORED.test(e.name)) out.push(p);
  }
  return out;
}

test('no text sends the user to another system’s tools or settings', () => {
  const shown = [...files(path.join(REPO, 'app')), ...files(path.join(REPO, 'src/main')), ...files(path.join(REPO, 'src/cameras')), ...files(path.join(REPO, 'services')), path.join(REPO, 'README.md')];
  assert.ok(shown.length > 100, 'the sweep reads the program’s files');
  const found = [];
  for (const file of shown) {
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    lines.forEach((line, i) => {
      for (const [what, pattern] of ELSEWHERE) {
        if (pattern.test(line)) found.push(`${path.relative(REPO, file)}:${i + 1}: ${what}: ${line.trim().slice(0, 120)}`);
      }
    });
  }
  assert.deepEqual(found, []);
});
