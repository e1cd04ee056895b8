// Drafts written on this device while signed out, offered to the account once it is shown:
// added as copies (the drafts go), or kept here and not offered again.

import { frozen } from './partition.js';

export const GUEST_OFFER_OFF = 'ov_guest_offer_off:';
export const MSG_OFFER_REFUSED = 'This browser could not save the change, so the scripts stay on this device.';

export function guestOfferText(n) {
  return n === 1
    ? `${n} script on this device isn’t in your account yet.`
    : `${n} scripts on this device aren’t in your account yet.`;
}

export function offerAddedText(n) {
  return n === 1 ? `Added ${n} script to your account.` : `Added ${n} scripts to your account.`;
}

// `core` is the library's own state and writers (library-store.js).
export function createGuestOffer(core) {
  const { st, store, rules, wired } = core;

  function offerOffList() {
    const list = st.acct ? store.get(GUEST_OFFER_OFF + st.acct.key, []) : [];
    return Array.isArray(list) ? list.filter((c) => typeof c === 'string') : [];
  }

  function offered() {
    if (st.libAuth !== 'account' || !st.acct) return [];
    const off = new Set(offerOffList());
    return core.guestItems().filter((i) => !off.has(i.cid));
  }

  function guestOffer() {
    const items = offered();
    return items.length ? { items, text: guestOfferText(items.length) } : null;
  }

  function keepGuestOffer() {
    const items = offered();
    if (!items.length) return;
    store.set(GUEST_OFFER_OFF + st.acct.key, [...offerOffList(), ...items.map((i) => i.cid)]);
    wired.render();
  }

  function copyOf(draft) {
    const copy = { cid: rules.newCid(), name: draft.name, count: draft.count, folder: draft.folder, pinned: draft.pinned };
    if (draft.rich != null) copy.rich = draft.rich;
    if (draft.text != null) copy.text = draft.text;
    copy.localUpdated = draft.localUpdated ?? rules.now();
    copy.dirty = true;
    copy.edits = 1;
    return rules.prepItem(copy);
  }

  // Answers how many were added, 0 for none offered, or -1 when the browser refused a write.
  function addGuestOfferToAccount() {
    const drafts = offered();
    if (!drafts.length) return 0;
    const acct = st.acct;
    const copies = drafts.map(copyOf);
    const withoutCopies = () => frozen(acct.scripts.filter((s) => !copies.includes(s)));
    acct.scripts = frozen([...acct.scripts, ...copies]);
    if (!core.persistAcct()) {
      acct.scripts = withoutCopies();
      wired.say(MSG_OFFER_REFUSED, true);
      return -1;
    }
    const before = st.guestAll;
    st.guestAll = frozen(st.guestAll.filter((i) => !drafts.includes(i)));
    if (!core.persistGuest()) {
      // The drafts stay, so the copies must go, or the next offer would copy them again.
      st.guestAll = before;
      acct.scripts = withoutCopies();
      if (!core.persistAcct()) {
        // The account keeps the copies after all: stop offering the drafts.
        acct.scripts = frozen([...acct.scripts, ...copies]);
        store.set(GUEST_OFFER_OFF + acct.key, [...offerOffList(), ...drafts.map((i) => i.cid)]);
        core.rebuildLibrary();
      }
      wired.render();
      wired.say(MSG_OFFER_REFUSED, true);
      return -1;
    }
    const selected = drafts.findIndex((i) => i.id === st.selectedId);
    if (selected >= 0) st.selectedId = copies[selected].id;
    core.rebuildLibrary();
    wired.render();
    wired.sync.kick();
    wired.say(offerAddedText(copies.length), false);
    return copies.length;
  }

  return { guestOffer, keepGuestOffer, addGuestOfferToAccount };
}
