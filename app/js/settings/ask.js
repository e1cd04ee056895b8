// Questions the settings ask before going on (a name, a yes or no), in the page's
// one small dialog. A cancelled question is no name; a closed confirmation is no.

import { openFolderDialog } from '../library/folder-dialog-view.js';

export function askName(title, offered, onName) {
  openFolderDialog({
    title,
    name: { label: 'Name', value: offered },
    okLabel: 'Save',
    onOk: (name) => {
      if (name.trim()) onName(name.trim());
      return null;
    },
  });
}

export function askYes(text, okLabel, onYes) {
  openFolderDialog({ title: text, okLabel, onOk: () => { onYes(); return null; } });
}
