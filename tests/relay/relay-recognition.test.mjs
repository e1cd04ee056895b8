// The real recogniser behind the relay, on a sentence espeak-ng speaks in the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRelay, connect, speak, silence, sendPcm } from './lib/relay.mjs';

let relay;
before(async () => { relay = await startRelay(); });
after(async () => { await relay?.stop(); });

const SENTENCES = ['Good evening and welcome to the show.', 'Tonight we will talk about the weather in the city.'];

// A stream left open by a failed test would hold one of the relay's eight for the tests after it.
function opened(t, ...args) {
  const c = connect(...args);
  t.after(() => c.ws.close());
  return c;
}

test('spoken sentences come back as timed words, a final at each pause', async (t) => {
  const pcm = Buffer.concat([silence(0.5), speak(SENTENCES[0]), silence(0.8), speak(SENTENCES[1]), silence(1.2)]);
  const c = opened(t, relay.url, relay.mint());
  await c.until(() => c.ofType('kv_status').length === 1, 'admission');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
  sendPcm(c.ws, pcm);
  await c.until(() => c.ofType('Results').filter((r) => r.is_final).length >= 2, 'two finals', 60_000);

  const results = c.ofType('Results');
  const finals = results.filter((r) => r.is_final);
  assert.ok(results.indexOf(finals[0]) > 0, 'interim hypotheses came first');
  for (const f of finals) {
    for (const w of f.channel.alternatives[0].words) {
      assert.ok(w.start >= f.start - 1e-9 && w.end <= f.start + f.duration + 1e-9, `${w.word} lies inside its utterance`);
    }
  }
  const final = finals.at(-1);
  const words = finals.flatMap((f) => f.channel.alternatives[0].words);
  const heard = new Set(words.map((w) => w.word));
  const expected = ['talk', 'about', 'the', 'weather', 'city'];
  const found = expected.filter((w) => heard.has(w));
  assert.ok(found.length >= 3, `heard ${JSON.stringify(finals.map((f) => f.channel.alternatives[0].transcript))}`);
  assert.ok(final.start > pcm.length / 32000 / 2 - 1, 'the second sentence is its own utterance, placed where it was said');

  const audioEnd = pcm.length / 32000;
  let previousEnd = 0;
  for (const w of words) {
    assert.ok(w.start >= previousEnd - 1e-9, `${w.word} starts after the word before`);
    assert.ok(w.end > w.start, `${w.word} has a length`);
    assert.ok(w.end <= audioEnd, `${w.word} ends inside the audio`);
    assert.ok(w.confidence >= 0 && w.confidence <= 1);
    previousEnd = w.end;
  }
  assert.ok(words[0].start >= 0.3, 'times count from the start of the stream, silence included');
});

test('a keyterm missing from the dictionary can be heard with its written spelling', async (t) => {
  const pcm = Buffer.concat([silence(0.3), speak('Please welcome Kelvara to the stage.', { voice: 'en-us+f2' }), silence(1.2)]);
  const c = opened(t, relay.url, relay.mint());
  await c.until(() => c.ofType('kv_status').length === 1, 'admission');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: ['Kelvara'] }));
  sendPcm(c.ws, pcm);
  await c.until(() => c.ofType('Results').some((r) => r.is_final), 'a final', 60_000);
  const all = c.ofType('Results').flatMap((r) => r.channel.alternatives[0].words);
  const names = all.filter((w) => w.word === 'kelvara');
  // The name is in the recogniser's vocabulary only because the config named it.
  assert.ok(names.length > 0, `heard ${c.ofType('Results').map((r) => r.channel.alternatives[0].transcript).join(' | ')}`);
  assert.ok(names.every((w) => w.punctuated_word === 'Kelvara'));
});

async function heardWith(config, text, voice = 'en-us+f2') {
  const pcm = Buffer.concat([silence(0.3), speak(text, { voice }), silence(1.2)]);
  const c = connect(relay.url, relay.mint());
  try {
    await c.until(() => c.ofType('kv_status').length === 1, 'admission');
    c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [], ...config }));
    sendPcm(c.ws, pcm);
    await c.until(() => c.ofType('Results').some((r) => r.is_final), 'a final', 60_000);
  } finally {
    c.ws.close();
  }
  return { ready: c.ofType('kv_ready')[0], finals: c.ofType('Results').filter((r) => r.is_final).map((r) => r.channel.alternatives[0]) };
}

const PASSAGE = 'After the storm we drove north to see Kelvara, where the harbour lights were already on. ' +
  'The ferry to the islands had stopped for the night.';

test('a word that only the passage holds is heard, and the relay logs no word of it', async () => {
  // Not a keyterm: the name is in the recogniser's vocabulary only because the passage holds it.
  const { ready, finals } = await heardWith({ passage: PASSAGE }, 'After the storm we drove north to see Kelvara.');
  assert.equal(ready.passageWords, PASSAGE.split(' ').length);
  assert.ok(Number.isInteger(ready.passageModelMs) && ready.passageModelMs >= 0);
  const words = finals.flatMap((f) => f.words.map((w) => w.word));
  assert.ok(words.includes('kelvara'), `heard ${finals.map((f) => f.transcript).join(' | ')}`);
  assert.doesNotMatch(relay.stderr(), /kelvara|harbour|ferry/i);
});

test('speech off the passage is still heard as what was said', async () => {
  const { finals } = await heardWith({ passage: PASSAGE }, SENTENCES[1]);
  const heard = new Set(finals.flatMap((f) => f.words.map((w) => w.word)));
  const found = ['talk', 'about', 'the', 'weather', 'city'].filter((w) => heard.has(w));
  assert.ok(found.length >= 3, `heard ${finals.map((f) => f.transcript).join(' | ')}`);
  assert.ok(!heard.has('kelvara') && !heard.has('ferry') && !heard.has('harbour'), 'no passage word stood in for it');
});

// Admitted, once the streams of the tests before have let go of their places: a stream keeps
// its place until its recogniser has ended, a moment after its socket closed.
async function admittedSoon(sub) {
  for (let tries = 0; ; tries++) {
    const c = connect(relay.url, relay.mint({ sub }));
    await c.until(() => c.ofType('kv_status').length === 1 || c.closed, 'an answer');
    if (c.ofType('kv_status').length === 1) return c;
    assert.match(c.ofType('kv_denied')[0]?.reason ?? '', /busy/, JSON.stringify(c.closed));
    if (tries > 300) assert.fail('the relay stayed busy');
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('eight streams that start at the same moment all get ready', async () => {
  // Eight readers, one stream each: the relay's own limit per account is not what this is about.
  const conns = [];
  for (let i = 0; i < 8; i++) conns.push(await admittedSoon(`reader-${i}`));
  for (const c of conns) c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: ['Kelvara'], passage: PASSAGE }));
  await Promise.all(conns.map((c) => c.until(() => c.ofType('kv_ready').length === 1 || c.closed, 'kv_ready', 300_000)));
  assert.deepEqual(conns.map((c) => c.ofType('kv_ready').length), Array(8).fill(1));
  for (const c of conns) c.ws.close();
  assert.equal(relay.child.exitCode, null);
});
