// Moves the content of a detached node into a live one a part at a time: each step moves
// whole nodes while they fit the step's words, and a node larger than what is left goes in as
// an empty copy that its children then fill (a text larger than that is cut at a blank), so a
// step costs about its words however the content is nested. What has been moved is always a
// prefix of the content, in order; nothing is copied twice.

import { READ_BLOCK_TAGS, countWords } from '../library/sanitize-rules.js';

const ELEMENT = 1;
const TEXT = 3;

const wordsIn = (node) => countWords(node.textContent);

const inline = (node) => node.nodeType !== ELEMENT || !READ_BLOCK_TAGS.has(node.tagName.toUpperCase());

// The offset in a text just after its first `words` words (and the blanks after them).
function offsetAfterWords(text, words) {
  const runs = /\S+\s*/g;
  let end = 0;
  for (let n = 0; n < words && runs.exec(text); n++) end = runs.lastIndex;
  return end;
}

/** A build of source's children into target: step(words) moves about that many; done says all are in. */
export function createPartBuild(source, target) {
  // The open copies, outermost first: what goes in next is the first child of the last one's
  // source, and it goes at the end of that one's copy. `inline` counts the words put into a
  // copy as text: a paragraph is laid out whole each time it grows, so it grows by at least
  // what it already holds and a long one is laid out a few times, not once per step.
  const open = [{ src: source, dst: target, inline: 0 }];
  const step = (words) => {
    let left = words;
    let grown = false;
    while (left > 0 && open.length) {
      const top = open[open.length - 1];
      const child = top.src.firstChild;
      if (!child) {
        open.pop();
        continue;
      }
      if (!grown && open.length > 1 && inline(child)) {
        left = Math.max(left, top.inline);
        grown = true;
      }
      const n = wordsIn(child);
      if (n <= left || (child.nodeType !== TEXT && !child.firstChild)) {
        top.dst.appendChild(child);
        if (inline(child)) top.inline += n;
        left -= Math.max(1, n);
        continue;
      }
      if (child.nodeType === TEXT) {
        child.splitText(offsetAfterWords(child.data, left));
        top.dst.appendChild(child);
        top.inline += left;
        left = 0;
        continue;
      }
      top.src.removeChild(child);
      const copy = child.cloneNode(false);
      top.dst.appendChild(copy);
      open.push({ src: child, dst: copy, inline: 0 });
    }
  };
  return {
    step,
    finish: () => step(Infinity),
    get done() {
      return open.every((o) => !o.src.firstChild);
    },
  };
}
