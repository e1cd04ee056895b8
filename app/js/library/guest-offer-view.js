// The status box above the script list that offers this device's guest drafts to
// the signed-in account. Drawn by the library view on every render.

export function renderGuestOffer(box, lib) {
  if (!box) return;
  const offer = lib.guestOffer();
  if (!offer) {
    box.hidden = true;
    box.replaceChildren();
    return;
  }
  const text = document.createElement('p');
  text.textContent = offer.text;
  const keep = document.createElement('button');
  keep.type = 'button';
  keep.textContent = 'Keep on this device only';
  keep.addEventListener('click', () => lib.keepGuestOffer());
  const add = document.createElement('button');
  add.type = 'button';
  add.className = 'primary';
  add.textContent = 'Add to my account';
  add.addEventListener('click', () => lib.addGuestOfferToAccount());
  box.replaceChildren(text, keep, add);
  box.hidden = false;
}
