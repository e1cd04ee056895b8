import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  canonForms, norm, canonAlts, numberReadings, CANON_ALTS, CURRENCY,
} from '../../../app/js/voice/words/normalize.js';

// input → forms, primary first
const FORMS = [
  // folding and stripping
  ['Straße', ['strasse']],
  ['café', ['cafe']],
  ['ÆON', ['aeon']],
  ['Łódź', ['lodz']],
  ['İstanbul', ['istanbul']],
  ['“(Hello!)”', ['hello']],
  ['"(Hello!)"', ['hello']],
  ['…', []],
  ['—', []],
  ['"', []],
  ['', []],
  ['%5', ['five']],
  ['日本', []],
  // contractions and aliases
  ['don’t', ['donot']],
  ["don't", ['donot']],
  ['dont', ['donot']],
  ['don´t', ['donot']],
  ['DON`T', ['donot']],
  ["can't", ['cannot']],
  ["won't", ['willnot']],
  ["shan't", ['shallnot']],
  ["they're", ['theyare']],
  ["we've", ['wehave']],
  ["I'll", ['iwill']],
  ["I'm", ['iam']],
  ["I'd", ['iwould', 'ihad']],
  ["it's", ['itis', 'ithas']],
  ["let's", ['letus']],
  ["John's", ['johns']],
  ["o'clock", ['oclock']],
  ["'tis", ['tis']],
  ['Dr.', ['doctor']],
  ['St.', ['saint']],
  ['Mrs', ['missus']],
  ['etc.', ['etcetera']],
  ['constructor', ['constructor']],
  // joiners and symbols
  ['well-known', ['wellknown']],
  ['on/off', ['onoff']],
  ['R&D', ['randd']],
  ['A+', ['aplus']],
  ['&', ['and']],
  ['me@home', ['meathome']],
  // digits inside words
  ['H5N1', ['hfivenone']],
  ['COVID-19', ['covidnineteen']],
  ['5pm', ['fivepm']],
  ['2019-2020', ['twentynineteentwentytwenty']],
  ['24/7', ['twentyfourseven']],
  ['3.5mm', ['threepointfivemm']],
  ['1,000-word', ['onethousandword']],
  ['10,000,000-strong', ['tenmillionstrong']],
  ['1,2,3', ['onetwothree']],
  // plain numbers
  ['100', ['onehundred', 'ahundred']],
  ['1,000', ['onethousand', 'athousand']],
  ['1000', ['onethousand', 'athousand']],
  ['125', ['onehundredtwentyfive', 'onehundredandtwentyfive']],
  ['1500', ['onethousandfivehundred', 'fifteenhundred']],
  ['1905', ['nineteenohfive', 'onethousandninehundredfive']],
  ['1999', ['nineteenninetynine', 'onethousandninehundredninetynine']],
  ['2000', ['twothousand']],
  ['2005', ['twothousandfive', 'twentyohfive']],
  ['2010', ['twentyten', 'twothousandten', 'twothousandandten']],
  ['2026', ['twentytwentysix', 'twothousandtwentysix', 'twothousandandtwentysix']],
  ['1200000', ['onemilliontwohundredthousand']],
  ['007', ['zerozeroseven']],
  ['0', ['zero']],
  ['0.5', ['zeropointfive', 'zeroandahalf']],
  ['3.14', ['threepointonefour']],
  ['999999999999', ['ninehundredninetyninebillionninehundredninetyninemillionninehundredninetyninethousandninehundredninetynine']],
  ['1234567890123', ['1234567890123']],
  ['-5', ['five']],
  // percent, degrees
  ['15%', ['fifteenpercent']],
  ['2.5%', ['twopointfivepercent', 'twoandahalfpercent']],
  ['30°C', ['thirtydegrees']],
  ['30°', ['thirtydegrees']],
  ['1234567890123%', ['1234567890123percent']],
  ['12345678901234°F', ['12345678901234degrees']],
  // ordinals, decades
  ['21st', ['twentyfirst']],
  ['1th', ['first']],
  ['2nd', ['second']],
  ['3rd', ['third']],
  ['12th', ['twelfth']],
  ['14th', ['fourteenth']],
  ['20th', ['twentieth']],
  ['100th', ['onehundredth']],
  ['1990s', ['nineteennineties', 'onethousandninehundrednineties']],
  ['1900s', ['onethousandninehundreds', 'nineteenhundreds']],
  ['2000s', ['twothousands']],
  ["'90s", ['nineties']],
  ['’90s', ['nineties']],
  // clock times
  ['3:30', ['threethirty']],
  ['9:05pm', ['nineohfivepm']],
  ['12:00', ['twelve', 'twelveoclock']],
  ['7:00am', ['sevenam', 'sevenoclockam']],
  // money
  ['$1', ['onedollar']],
  ['$2', ['twodollars']],
  ['¥500', ['fivehundredyen']],
  ['$9.999', ['ninedollars']],
  ['$9.99', ['ninedollarsninetyninecents', 'nineninetynine', 'ninedollarsninetynine', 'ninedollarsandninetyninecents']],
  ['$1.01', ['onedollaronecent', 'oneone', 'onedollarone', 'onedollarandonecent']],
  ['$9.5', ['ninedollarsfiftycents', 'ninefifty', 'ninedollarsfifty', 'ninedollarsandfiftycents']],
  ['$0.50', ['fiftycents', 'zerofifty']],
  ['$0.01', ['onecent', 'zeroone']],
  ['£0.01', ['onepenny', 'zeroone']],
  ['£2.50', ['twopoundsfiftypence', 'twofifty', 'twopoundsfifty', 'twopoundsandfiftypence']],
  ['€5.00', ['fiveeuros']],
  ['¥1.50', ['oneyen']],
  ['$2026', ['twentytwentysixdollars', 'twothousandtwentysixdollars', 'twothousandandtwentysixdollars']],
  ['$3m', ['threemilliondollars', 'threemillion']],
  ['$1.5bn', ['onepointfivebilliondollars', 'onepointfivebillion']],
  ['¥5k', ['fivethousandyen', 'fivethousand']],
  ['€2trillion', ['twotrillioneuros', 'twotrillion']],
  ['$1234567890123', ['1234567890123']],
];

test('canonForms: forms of written and heard words', () => {
  for (const [input, expected] of FORMS) {
    assert.deepEqual(canonForms(input), expected, JSON.stringify(input));
  }
});

test('canonForms: every form is a canonical token, without duplicates', () => {
  for (const [input] of FORMS) {
    const forms = canonForms(input);
    for (const f of forms) assert.match(f, /^[a-z0-9]+$/, JSON.stringify(input));
    assert.equal(new Set(forms).size, forms.length, JSON.stringify(input));
  }
});

test('canonForms: non-string values are taken as their string form', () => {
  assert.deepEqual(canonForms(26), ['twentysix']);
  assert.deepEqual(canonForms(null), []);
  assert.deepEqual(canonForms(undefined), []);
});

test('norm gives the primary or the empty string', () => {
  assert.equal(norm("I'd"), 'iwould');
  assert.equal(norm('2026'), 'twentytwentysix');
  assert.equal(norm('...'), '');
  assert.equal(norm('–'), '');
});

test('canonAlts answers the readings recorded under a primary', () => {
  assert.deepEqual(canonAlts('never-seen-primary'), []);
  canonForms("I'd");
  assert.deepEqual(canonAlts('iwould'), ['ihad']);
  canonForms('12:00');
  assert.deepEqual(canonAlts('twelve'), ['twelveoclock']);
  // a single-form result records nothing
  const before = CANON_ALTS.size;
  canonForms('hello');
  assert.equal(CANON_ALTS.size, before);
  assert.deepEqual(canonAlts('hello'), []);
});

test('numberReadings', () => {
  const cases = [
    [['2026'], ['twentytwentysix', 'twothousandtwentysix', 'twothousandandtwentysix']],
    [['1,200'], ['onethousandtwohundred', 'twelvehundred']],
    [['3', '5'], ['threepointfive', 'threeandahalf']],
    [['3', '25'], ['threepointtwofive']],
    [['0', '5'], ['zeropointfive', 'zeroandahalf']],
    [['100'], ['onehundred', 'ahundred']],
    [['2100'], ['twothousandonehundred', 'twentyonehundred']],
    [['1100'], ['onethousandonehundred', 'elevenhundred']],
    [['1101'], ['elevenohone', 'onethousandonehundredone']],
    [['200'], ['twohundred']],
    [['1234567890123'], null],
    [[''], null],
  ];
  for (const [args, expected] of cases) {
    assert.deepEqual(numberReadings(...args), expected, JSON.stringify(args));
  }
});

test('CURRENCY names', () => {
  assert.equal(CURRENCY['$'].plural, 'dollars');
  assert.equal(CURRENCY['£'].minorPlural, 'pence');
  assert.equal(CURRENCY['¥'].minorSingular, null);
});
