// The undo bar: shows the offer's text while an undo is offered.

export function undoBarListener(bar, text) {
  return (record, message) => {
    if (!bar) return;
    if (record) {
      if (text) text.textContent = message || '';
      bar.hidden = false;
    } else {
      bar.hidden = true;
      if (text) text.textContent = '';
    }
  };
}
