// A strict RTF reader: keeps the text of formatting groups and refuses anything it
// does not know, because a guessed meaning can silently turn an import into lost text.
// The caller decodes the file as windows-1252; escaped bytes are decoded here.

const RTF_MAX_CHARS = 2 * 1024 * 1024;
const MAX_TOKENS = 100000;
const MAX_DEPTH = 128;

const CP1252_HIGH = [
  0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
];

const SPECIAL = {
  par: '\n', line: '\n', page: '\n', sect: '\n', row: '\n', cell: ' ', tab: ' ',
  emdash: '—', endash: '–', bullet: '•', lquote: '‘', rquote: '’', ldblquote: '“', rdblquote: '”',
  emspace: ' ', enspace: ' ', qmspace: ' ',
};

const READABLE_DESTINATIONS = new Set(['field', 'fldrslt', 'pntext', 'listtext']);

const DESTINATIONS = new Set(('fonttbl colortbl stylesheet info generator filetbl revtbl rsidtbl listtable listoverridetable '
  + 'xmlnstbl fldinst mmathPr pgdsctbl themedata colorschememapping latentstyles datastore pict nonshppict shppict object '
  + 'header headerl headerr headerf footer footerl footerr footerf').split(' '));

const FORMATTING = new Set(('ansi deff deflang deflangfe adeff alang lang langfe langnp langfenp b i ul ulnone uldb uld ulw '
  + 'uldash uldashd uldashdd ulwave strike striked caps scaps f fs af afs cf cb highlight chcbpat chcfpat super sub nosupersub '
  + 'expnd expndtw kerning pard ql qr qc qj fi li ri lin rin sb sa sl slmult keep keepn widowctrl nowidctlpar tx tql tqr tqc '
  + 'tqdec tldot tlhyph tlul tlth tleq paperw paperh margl margr margt margb gutter landscape viewkind viewscale viewzk deftab '
  + 'widctlpar hyphauto formshade fet aenddoc aendnotes aftnnar adjustright sectd cols colsx headery footery pgnstart '
  + 'pgnrestart pgndec ltrch rtlch ltrpar rtlpar loch hich dbch field fldrslt flddirty fldedit fldlock fldpriv intbl itap '
  + 'trowd trgaph trleft cellx clvertalt clvertalc clvertalb ls ilvl pntext listtext cocoartf cocoatextscaling cocoaplatform '
  + 'cocoasubrtf vieww viewh pardirnatural partightenfactor nouicompat adeflang stshfdbch stshfloch stshfhich stshfbi '
  + 'themelang themelangfe themelangcs fbidi froman fswiss fmodern fscript fdecor ftech fnil fprq noqfpromote ltrsect linex '
  + 'endnhere sectlinegrid sectdefaultcl sftnbj ftnbj trackmoves trackformatting donotembedsysfont relyonvml '
  + 'donotembedlingdata grfdocevents validatexml showplaceholdtext ignoremixedcontent saveinvalidxml showxmlerrors '
  + 'noxlattoyen expshrtn noultrlspc dntblnsbdb nospaceforul horzdoc dgmargin dghspace dgvspace dghorigin dgvorigin dghshow '
  + 'dgvshow jexpand pgbrdrhead pgbrdrfoot splytwnine ftnlytwnine htmautsp nolnhtadjtbl useltbaln alntblind lytcalctblwd '
  + 'lyttblrtgr lnbrkrule nobrkwrap snaptogridincell allowfieldendsel wrppunct asianbrkrule rsidroot newtblstyruls '
  + 'nogrowautofit usenormstyforlist noindnmbrfrmtnum nocxsptable indrlsweleven noafcnsttbl afelev utinl hwelev spltpgpar '
  + 'notcvasp notbrkcnstfrctbl notvatxbx krnprsnet cachedcolbal nofeaturethrottle ilfomacatclnup s cs ds ts wrapdefault '
  + 'aspalpha aspnum faauto fcs cgrid insrsid pararsid charrsid rsid sectrsid delrsid outlinelevel contextualspace noproof').split(' '));

// eslint-disable-next-line no-control-regex
const DAMAGED = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\uFFFD]/;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?:^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function rtfError(reason) {
  return new Error(`RTF import: ${reason}. Export as .txt or .docx and try again.`);
}

const isLetter = (c) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
const isDigit = (c) => c >= '0' && c <= '9';
const HEX = /^[0-9a-fA-F]{2}$/;

function utf8Length(text) {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xDC00 && d <= 0xDFFF) { n += 4; i++; } else n += 3;
    } else n += 3;
  }
  return n;
}

let cp1252Decoder = null;
function decodeByte(byte) {
  if (byte < 0x80) return String.fromCharCode(byte);
  if (byte <= 0x9F) return String.fromCharCode(CP1252_HIGH[byte - 0x80]);
  if (!cp1252Decoder) cp1252Decoder = new TextDecoder('windows-1252');
  return cp1252Decoder.decode(Uint8Array.of(byte));
}

// The text of a control symbol (a backslash and one character that is not a letter).
function controlSymbolText(d, ignored) {
  if (d === '\\' || d === '{' || d === '}') return d;
  if (d === '~') return '\u00A0';
  if (d === '_') return '\u2011';
  if (d === '-') return '';
  if (d === '\n' || d === '\r') return '\n';
  if (ignored) return '';
  throw rtfError('unsupported control symbol');
}

// A control word at pos (its backslash): the word, its number or null, and where it ends
// (past one space that belongs to it).
function readControlWord(src, pos) {
  const n = src.length;
  let end = pos + 1;
  while (end < n && isLetter(src[end])) end++;
  const word = src.slice(pos + 1, end);
  if (word.length > 32) throw rtfError('invalid control word');
  let pEnd = end;
  if (src[pEnd] === '-') pEnd++;
  while (pEnd < n && isDigit(src[pEnd])) pEnd++;
  const rawParam = src.slice(end, pEnd);
  if (rawParam === '-' || rawParam.length > 11) throw rtfError('invalid control parameter');
  return { word, param: rawParam ? Number(rawParam) : null, pos: src[pEnd] === ' ' ? pEnd + 1 : pEnd };
}

export function rtfToText(input) {
  if (typeof input !== 'string' || input.length > RTF_MAX_CHARS) throw rtfError('input must be smaller than 2 MB');
  const src = input.trim();
  if (!/^\{\\rtf1(?![A-Za-z0-9])/.test(src)) throw rtfError('not a supported RTF document');

  const out = [];
  let outChars = 0;
  let state = { ignore: false, ignorable: false, uc: 1, hidden: false, start: true };
  const stack = [];
  let skip = 0;
  let tokens = 0;
  let firstWord = true;
  let opened = false;
  let pos = 0;
  const n = src.length;

  function append(text, single) {
    if (state.ignorable) throw rtfError('missing ignorable destination');
    if (single && skip > 0) { skip--; return; }
    if (state.ignore || state.hidden) return;
    if (DAMAGED.test(text)) throw rtfError('unsupported or damaged text encoding');
    outChars += text.length;
    if (outChars > RTF_MAX_CHARS) throw rtfError('text exceeds 2 MB');
    out.push(text);
  }

  while (pos < n) {
    const c = src[pos];
    if (c === '\r' || c === '\n') { pos++; continue; }
    if (++tokens > MAX_TOKENS) throw rtfError('too much formatting');
    if (c === '{') {
      if (state.ignorable) throw rtfError('missing ignorable destination');
      if (stack.length >= MAX_DEPTH) throw rtfError('formatting is nested too deeply');
      if (opened && stack.length === 0) throw rtfError('text outside the document');
      stack.push(state);
      state = { ...state, start: true };
      skip = 0;
      opened = true;
      pos++;
      continue;
    }
    if (c === '}') {
      if (state.ignorable) throw rtfError('missing ignorable destination');
      if (!stack.length) throw rtfError('unbalanced groups');
      state = stack.pop();
      skip = 0;
      pos++;
      if (!stack.length && pos < n) throw rtfError('content after the document');
      continue;
    }
    if (!stack.length) throw rtfError('text outside the document');
    if (c !== '\\') {
      let end = pos;
      while (end < n && src[end] !== '{' && src[end] !== '}' && src[end] !== '\\' && src[end] !== '\r' && src[end] !== '\n') end++;
      let run = src.slice(pos, end);
      pos = end;
      if (skip > 0) {
        const drop = Math.min(skip, run.length);
        skip -= drop;
        run = run.slice(drop);
      }
      if (run) append(run, false);
      state.start = false;
      continue;
    }
    // A backslash.
    if (pos + 1 >= n) throw rtfError('unfinished escape');
    const d = src[pos + 1];
    if (d === '*') {
      pos += 2;
      if (skip > 0) { skip--; continue; }
      if (!state.start || state.ignorable) throw rtfError('misplaced ignorable destination');
      state.ignorable = true;
      continue;
    }
    if (d === "'") {
      const hex = src.slice(pos + 2, pos + 4);
      if (!HEX.test(hex)) throw rtfError('invalid character escape');
      pos += 4;
      append(decodeByte(parseInt(hex, 16)), true);
      state.start = false;
      continue;
    }
    if (!isLetter(d)) {
      pos += 2;
      if (d === '\r' && src[pos] === '\n') pos++;
      const text = controlSymbolText(d, state.ignore);
      if (skip > 0) { skip--; continue; }
      if (text) append(text, true);
      state.start = false;
      continue;
    }
    // A control word.
    const control = readControlWord(src, pos);
    const { word, param } = control;
    pos = control.pos;

    if (word === 'bin') throw rtfError('binary content is unsupported');
    if (skip > 0) { skip--; continue; }
    // Even in an ignored group: a symbol or CJK font's bytes are not Western letters.
    if ((word === 'fcharset' && param !== 0 && param !== 1)
      || ((word === 'ansicpg' || word === 'cpg') && param !== 1252)) throw rtfError('unsupported character set');
    const atStart = state.start;
    state.start = false;
    if (state.ignorable) {
      state.ignorable = false;
      if (!READABLE_DESTINATIONS.has(word)) { state.ignore = true; continue; }
    }
    if (DESTINATIONS.has(word)) {
      if (!atStart) throw rtfError('misplaced destination');
      state.ignore = true;
      continue;
    }
    if (state.ignore) continue;
    if (word === 'rtf') {
      if (!firstWord || param !== 1) throw rtfError('invalid document header');
      firstWord = false;
      continue;
    }
    if (firstWord) throw rtfError('invalid document header');
    if (word === 'uc') {
      if (param == null || param < 0 || param > 16) throw rtfError('invalid Unicode fallback length');
      state.uc = param;
    } else if (word === 'u') {
      if (param == null || param < -32768 || param > 65535) throw rtfError('invalid Unicode character');
      append(String.fromCharCode(param < 0 ? param + 65536 : param), false);
      skip = state.uc;
    } else if (word === 'v') {
      state.hidden = param !== 0;
    } else if (word === 'plain') {
      state.hidden = false;
    } else if (Object.hasOwn(SPECIAL, word)) {
      append(SPECIAL[word], false);
    } else if (word === 'ansicpg' || FORMATTING.has(word)) {
      // Layout and character formatting: no effect on the words.
    } else {
      throw rtfError(`unsupported control \\${word}`);
    }
  }
  if (stack.length) throw rtfError('unbalanced groups');
  const text = out.join('').replace(/[ \t]+\n/g, '\n').replace(/\n{3,}/g, '\n\n').trim();
  if (LONE_SURROGATE.test(text)) throw rtfError('incomplete Unicode character');
  if (utf8Length(text) > RTF_MAX_CHARS) throw rtfError('text exceeds 2 MB');
  return text;
}
