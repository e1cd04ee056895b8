// The one folder dialog: new, rename, move and delete. A handler that returns a text
// keeps the dialog open with that text in its error line.

const byId = (id) => document.getElementById(id);

let current = null;

function setLabel(wrap, text) {
  const label = wrap && wrap.querySelector('label');
  if (label) label.textContent = text;
}

function close() {
  const dlg = byId('folderDialog');
  const was = current;
  current = null;
  if (dlg && dlg.open) dlg.close();
  if (was && was.returnFocus && was.returnFocus.isConnected && was.returnFocus.getClientRects().length) {
    was.returnFocus.focus();
  }
}

function run(handler) {
  if (!current || !handler) return;
  const name = current.name ? byId('folderName').value : '';
  const picked = current.picker ? byId('folderPick').value : null;
  const err = handler(name, picked);
  const line = byId('folderDialogError');
  if (typeof err === 'string' && err) {
    line.textContent = err;
    line.hidden = false;
    return;
  }
  close();
}

let bound = false;
function bind() {
  if (bound) return;
  bound = true;
  byId('folderDialogOk').addEventListener('click', () => run(current && current.onOk));
  byId('folderDialogAlt').addEventListener('click', () => run(current && current.alt && current.alt.onClick));
  byId('folderDialogCancel').addEventListener('click', close);
  byId('folderName').addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      run(current && current.onOk);
    }
  });
  byId('folderDialog').addEventListener('close', () => {
    if (current) close();
  });
}

// opts: {title, text, name: {label, value} | null, picker: {label, options: [[value, label]], value} | null,
//        okLabel, onOk(name, picked), alt: {label, onClick(name, picked)} | null}
export function openFolderDialog(opts) {
  bind();
  const dlg = byId('folderDialog');
  current = { ...opts, returnFocus: document.activeElement };
  byId('folderDialogTitle').textContent = opts.title;
  const text = byId('folderDialogText');
  text.textContent = opts.text || '';
  text.hidden = !opts.text;
  const nameWrap = byId('folderNameWrap');
  const nameField = byId('folderName');
  nameWrap.hidden = !opts.name;
  setLabel(nameWrap, (opts.name && opts.name.label) || 'Folder name');
  nameField.value = (opts.name && opts.name.value) || '';
  const pickWrap = byId('folderPickWrap');
  const pick = byId('folderPick');
  pickWrap.hidden = !opts.picker;
  setLabel(pickWrap, (opts.picker && opts.picker.label) || 'Folder');
  pick.replaceChildren(...((opts.picker && opts.picker.options) || []).map(([value, label]) => {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = label;
    return o;
  }));
  if (opts.picker) pick.value = opts.picker.value ?? '';
  const err = byId('folderDialogError');
  err.textContent = '';
  err.hidden = true;
  byId('folderDialogOk').textContent = opts.okLabel || 'OK';
  const alt = byId('folderDialogAlt');
  alt.hidden = !opts.alt;
  alt.textContent = (opts.alt && opts.alt.label) || '';
  if (!dlg.open) dlg.showModal();
  if (opts.name) {
    nameField.focus();
    nameField.select();
  } else if (opts.picker) pick.focus();
  else byId('folderDialogOk').focus();
}

export const folderDialogOpen = () => Boolean(current);
