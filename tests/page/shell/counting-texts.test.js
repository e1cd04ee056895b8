// Every message that counts something names one thing in the singular and any other
// number (none included) in the plural; the restore's message stays plural whatever the
// number. One row per message builder, with its texts for 0, 1 and 2.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resultsText } from '../../../app/js/settings/search-rules.js';
import { formatLead } from '../../../app/js/settings/binding-rules.js';
import { countLine, metaLine } from '../../../app/js/library/library-list.js';
import { guestOfferText, offerAddedText } from '../../../app/js/library/guest-offer.js';
import { deletedText, restoredText } from '../../../app/js/library/library-undo.js';
import { movedText } from '../../../app/js/library/library-folders.js';
import { restoredBackupText } from '../../../app/js/import/library-backup.js';
import { nothingImportedText } from '../../../app/js/import/folder-upload.js';
import { importSummary } from '../../../app/js/import/import-pipeline.js';
import { countLine as editorCountLine } from '../../../app/js/editor/editor-core.js';

const scripts = (n) => Array.from({ length: n }, (_, i) => ({ name: `S${i}` }));
const entries = (n) => Array.from({ length: n }, (_, i) => ({ item: { name: `S${i}` } }));

const CASES = [
  ['settings search results', resultsText, [null, '1 matching group', '2 matching groups']],
  ['follow lead readout', formatLead, ['0 words', '1 word', '2 words']],
  ['library count line', (n) => countLine(n, 0, false), ['0 scripts', '1 script', '2 scripts']],
  ['changes waiting to sync', (n) => countLine(3, n, false), ['3 scripts', '3 scripts · 1 change waiting to sync', '3 scripts · 2 changes waiting to sync']],
  ['row words', (n) => metaLine({ count: n }, {}).split(' · ')[0], ['0 words', '1 word', '2 words']],
  ['guest drafts offered', guestOfferText, ['0 scripts on this device aren’t in your account yet.', '1 script on this device isn’t in your account yet.', '2 scripts on this device aren’t in your account yet.']],
  ['guest drafts added', offerAddedText, ['Added 0 scripts to your account.', 'Added 1 script to your account.', 'Added 2 scripts to your account.']],
  ['deleted', (n) => deletedText(scripts(n)), [null, 'Deleted “S0”.', 'Deleted 2 scripts.']],
  ['restored by undo', (n) => restoredText({ entries: entries(n) }), ['Undone.', 'Restored “S0”.', 'Restored 2 scripts.']],
  ['restored as new copies', (n) => restoredText({ entries: entries(3), recreated: n }).replace('Restored 3 scripts. ', ''),
    ['Restored 3 scripts.', 'One had already been deleted on the server; it comes back as a new copy and syncs again.', '2 had already been deleted on the server; they come back as new copies and sync again.']],
  ['moved', (n) => movedText(scripts(n).map((s) => [s, '']), 'Talks'), [null, 'Moved “S0” to “Talks”.', 'Moved 2 scripts to “Talks”.']],
  ['backup restored', restoredBackupText, ['0 scripts restored. Existing scripts were kept.', '1 scripts restored. Existing scripts were kept.', '2 scripts restored. Existing scripts were kept.']],
  ['folder upload with nothing to import', nothingImportedText, [null,
    'No scripts imported; skipped 1 file that isn’t .docx, .pdf, .rtf, .html, .txt or .md.',
    'No scripts imported; skipped 2 files that aren’t .docx, .pdf, .rtf, .html, .txt or .md.']],
  ['import summary', (n) => importSummary({ added: n, failures: [], folderUpload: true, folders: n, skipped: n }).lines[0].trim(),
    ['Imported 0 scripts.', 'Imported 1 script into 1 folder; skipped 1 file.', 'Imported 2 scripts into 2 folders; skipped 2 files.']],
  ['editor word count', (n) => editorCountLine(n).split(' · ')[0], ['0 words', '1 word', '2 words']],
];

test('counting messages: singular for exactly one, plural otherwise (the restore always plural)', () => {
  for (const [name, build, texts] of CASES) {
    texts.forEach((want, n) => {
      if (want !== null) assert.equal(build(n), want, `${name}, ${n}`);
    });
  }
});
