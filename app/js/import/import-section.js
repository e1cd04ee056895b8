// Puts the import, export, backup and restore pieces together for the workspace page.

import { createImportOperations } from './import-operation.js';
import { createDocumentParser } from './document-parse.js';
import { createImportPipeline } from './import-pipeline.js';
import { createLibraryTransfer } from './library-transfer.js';
import { bindImportView } from './import-view.js';
import { htmlFileToRich } from './html-import.js';
import { rtfToText } from './rtf-reader.js';
import { zipStore, crc32 } from './zip-store.js';
import { sanitizeRich, plainTextOf, wordCountOf, textToHtml } from '../library/rich-text.js';
import { cleanFolder } from '../library/folder-path.js';
import { cleanScriptName } from '../library/names.js';
import { downloadBlob } from '../dom/download-blob.js';
import { setTeardownPart } from '../shell/teardown-parts.js';
import { exportSave } from '../shell/desktop-host.js';
import { DRAG_TYPE } from '../library/script-row-view.js';

// The transfer actions exist before the library view (its rows call them); the view's
// controls are bound once the view is drawn.
export function createImportSection({ lib, store, say, sayLines }) {
  const ops = createImportOperations({ shownPartition: () => lib.shownPartition() });
  const parser = createDocumentParser();
  const pipeline = createImportPipeline({
    ops,
    parseDocument: parser.parseDocument,
    addToLibrary: (entry, select) => lib.addToLibrary(entry, select),
    sanitizeRich,
    htmlFileToRich,
    rtfToText,
    wordCount: wordCountOf,
    show: ({ lines, bad }) => sayLines(lines, bad),
    say,
  });
  const transfer = createLibraryTransfer({
    lib, ops, say,
    download: (blob, name, ms) => downloadBlob(blob, name, ms),
    nativeSave: exportSave,
    storeWorks: () => store.ok,
    now: () => Date.now(),
    cleanScriptName, cleanFolder, sanitizeRich, textToHtml, plainTextOf,
  });

  lib.connect({ cancelImport: ops.cancelLibraryImport });
  setTeardownPart('import', { cancel: ops.cancelLibraryImport });
  window.addEventListener('pagehide', ops.cancelLibraryImport);

  let dropper = null;
  return {
    ops,
    transfer,
    onFileDrop: (dataTransfer, folder) => dropper && dropper.importDrop(dataTransfer, folder),
    bind(libView) {
      dropper = bindImportView({
        pipeline, transfer, say, dragType: DRAG_TYPE,
        viewFolder: () => libView.newScriptFolder(),
        el: (id) => document.getElementById(id),
      });
    },
    testHooks: { zipStore, crc32, libraryBackup: transfer.libraryBackup, importLibraryBackup: transfer.importLibraryBackup },
  };
}
