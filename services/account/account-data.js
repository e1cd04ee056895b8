// The account service's data as loaded at start: the store that requests change (`store`), the
// store of just what the disk holds (`saved`, for reads that must not wait for a save) and the
// committer that makes changes durable (persistence.js) through the files (account-files.js).
import { createChangeLog, loadAccountFiles } from './account-files.js';
import { applySave, createCommitter } from './persistence.js';
import { createStore } from './store.js';

// log(line) tells of accounts set aside and of saves that failed; gate() see createCommitter.
export async function openAccountData({ file, now, gate, log = () => {} }) {
  const files = await loadAccountFiles(file);
  const store = createStore({ now, trackChanges: true });
  const setAside = files.data ? store.restore(files.data) : [];
  for (const email of setAside) {
    log(`two accounts in ${file} now spell one address; the later, ${JSON.stringify(email)}, is kept in the file but cannot sign in`);
  }
  for (const save of files.saves) applySave(store, save);
  store.takeChanges();
  const saved = createStore({ now });
  saved.restore(store.snapshot());
  const changeLog = createChangeLog(file, { ...files, hasDocument: files.data !== null });
  const failed = (e) => log(`could not save the account file: ${e.message}`);
  // what the log held, and accounts newly set aside, go into the document at once
  if (files.saves.length || setAside.length) await changeLog.writeDocument(saved.snapshot()).catch(failed);
  const committer = createCommitter({ live: store, saved, log: changeLog, gate, onError: failed });
  return { store, saved, committer };
}
