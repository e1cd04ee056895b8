// Word tables of the normaliser: letters folded to ASCII, joined tokens read
// as their spoken word, and the pronouns whose 's is "is" (or "has").

export const FOLD = Object.freeze({
  'ß': 'ss',
  'æ': 'ae',
  'œ': 'oe',
  'ø': 'o',
  'ł': 'l',
  'đ': 'd',
  'ð': 'd',
  'þ': 'th',
  'ı': 'i',
});

// Applied to the joined token, so "Dr." and "dont" are both covered.
export const ALIAS = Object.freeze({
  dr: 'doctor',
  mr: 'mister',
  mrs: 'missus',
  jr: 'junior',
  sr: 'senior',
  vs: 'versus',
  etc: 'etcetera',
  st: 'saint',
  dont: 'donot',
  doesnt: 'doesnot',
  didnt: 'didnot',
  isnt: 'isnot',
  arent: 'arenot',
  wasnt: 'wasnot',
  werent: 'werenot',
  havent: 'havenot',
  hasnt: 'hasnot',
  hadnt: 'hadnot',
  wouldnt: 'wouldnot',
  couldnt: 'couldnot',
  shouldnt: 'shouldnot',
  mustnt: 'mustnot',
  youre: 'youare',
  theyre: 'theyare',
  thats: 'thatis',
  whats: 'whatis',
});

export const PRONOUN_S = Object.freeze([
  'it', 'that', 'what', 'there', 'here', 'he', 'she', 'who', 'where', 'how', 'when', 'why',
]);
