/**
 * The baseline of the follower benchmarks: for each heard token, the first of
 * the next three script words written the same way becomes the last word read.
 */
export function naiveFollower(spoken) {
  let pos = 0;
  return {
    advance(tokens) {
      for (const t of tokens) {
        for (let k = 0; k < 3 && pos + k < spoken.length; k++) {
          if (spoken[pos + k].norm === t) {
            pos += k + 1;
            break;
          }
        }
      }
    },
    pos: () => pos,
  };
}
