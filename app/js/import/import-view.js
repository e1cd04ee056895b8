// The library's ways in and out for files: Upload, Upload folder, drops from the
// computer (onto a folder or anywhere on the page), Back up, Restore, and exports.

import { collectEntries, planFolderUpload } from './folder-upload.js';

const FILES = 'Files';
const hasFiles = (dt) => Boolean(dt && dt.types && Array.from(dt.types).includes(FILES));

function isMobileDevice(nav = navigator) {
  const ua = String(nav.userAgent || '');
  if (/Android|iPhone|iPad|iPod/i.test(ua)) return true;
  return /Macintosh/.test(ua) && (nav.maxTouchPoints || 0) > 1;
}

// deps: pipeline (loadFiles), transfer, viewFolder() (the folder new scripts go to),
// say(text, bad), el(id).
export function bindImportView({ pipeline, transfer, viewFolder, say, el, dragType }) {
  const { loadFiles } = pipeline;

  function uploadFolderList(items, base, scanCapped) {
    const plan = planFolderUpload(items, base, scanCapped);
    if (plan.say) {
      say(plan.say, plan.bad);
      return Promise.resolve();
    }
    return loadFiles(plan.files, plan.opts);
  }

  // Directory entries expire once the drop event returns: take them first.
  function importDrop(dataTransfer, folder) {
    const items = Array.from(dataTransfer.items || []).filter((i) => i.kind === 'file');
    const entries = items.map((i) => (typeof i.webkitGetAsEntry === 'function' ? i.webkitGetAsEntry() : null));
    if (!entries.some((e) => e && e.isDirectory)) return loadFiles(Array.from(dataTransfer.files || []), { folder });
    return collectEntries(entries.filter(Boolean)).then(({ items: found, capped }) => uploadFolderList(found, folder, capped));
  }

  const fileInput = el('fileInput');
  const folderInput = el('folderInput');
  el('uploadBtn').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => {
    const files = Array.from(fileInput.files || []);
    fileInput.value = '';
    loadFiles(files, { folder: viewFolder() });
  });

  const folderBtn = el('uploadFolderBtn');
  const canPickFolders = 'webkitdirectory' in folderInput && !isMobileDevice();
  folderBtn.hidden = !canPickFolders;
  folderBtn.addEventListener('click', () => folderInput.click());
  folderInput.addEventListener('change', () => {
    const files = Array.from(folderInput.files || []);
    folderInput.value = '';
    const items = files.map((file) => {
      const rel = file.webkitRelativePath || file.name;
      return { file, dir: rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '' };
    });
    uploadFolderList(items, viewFolder(), false);
  });

  el('backupLibraryBtn').addEventListener('click', () => transfer.saveBackup());
  const backupFile = el('libraryBackupFile');
  el('restoreLibraryBtn').addEventListener('click', () => backupFile.click());
  backupFile.addEventListener('change', () => {
    const file = backupFile.files && backupFile.files[0];
    backupFile.value = '';
    transfer.restoreFromFile(file);
  });

  // Anywhere on the page a drag of files outlines the library; a drop that no folder
  // took imports into the viewed folder.
  const view = el('libraryView');
  let depth = 0;
  const outline = (on) => view.classList.toggle('file-drop', on);
  document.addEventListener('dragenter', (ev) => {
    if (!hasFiles(ev.dataTransfer) || ev.dataTransfer.types.includes(dragType)) return;
    depth++;
    outline(true);
  });
  document.addEventListener('dragleave', (ev) => {
    if (!hasFiles(ev.dataTransfer)) return;
    depth = Math.max(0, depth - 1);
    if (!depth) outline(false);
  });
  document.addEventListener('dragover', (ev) => {
    if (!hasFiles(ev.dataTransfer) || ev.dataTransfer.types.includes(dragType)) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (ev) => {
    depth = 0;
    outline(false);
    if (ev.defaultPrevented || !ev.dataTransfer || ev.dataTransfer.types.includes(dragType)) return;
    if (!hasFiles(ev.dataTransfer)) return;
    ev.preventDefault();
    importDrop(ev.dataTransfer, viewFolder());
  });

  return { importDrop, uploadFolderList };
}
