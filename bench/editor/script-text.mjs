// The text of a long script for the editor's benchmarks: words of three to seven letters, a
// paragraph every `paragraph` words (none when 0): 350k of them make about 2 MB, under the
// paste and text-import cap.

const LENGTHS = [3, 4, 5, 6, 7, 4, 5];
const LETTERS = 'abcdefghijklmnopqrstuvwxyz';

export function scriptText(n, paragraph = 100) {
  const out = [];
  for (let i = 0; i < n; i++) {
    let w = '';
    for (let k = 0, x = i * 7919 + 13; k < LENGTHS[i % LENGTHS.length]; k++, x = Math.floor(x / 26) + k * 31) w += LETTERS[x % 26];
    out.push(paragraph && i % paragraph === paragraph - 1 ? w + '\n\n' : w + ' ');
  }
  return out.join('').trim();
}
