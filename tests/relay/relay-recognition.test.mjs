// The real recogniser behind the relay, on a sentence espeak-ng speaks in the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRelay, connect, speak, silence, sendPcm } from './lib/relay.mjs';

let relay;
before(async () => { relay = await startRelay(); });
after(async () => { await relay?.stop(); });

const SENTENCES = ['Good evening and welcome to the show.', 'Tonight we will talk about the weather in the city.'];

test('spoken sentences come back as timed words, a final at each pause', async () => {
  const pcm = Buffer.concat([silence(0.5), speak(SENTENCES[0]), silence(0.8), speak(SENTENCES[1]), silence(1.2)]);
  const c = connect(relay.url, relay.mint());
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
  c.ws.close();
});

test('a keyterm missing from the dictionary can be heard with its written spelling', async () => {
  const pcm = Buffer.concat([silence(0.3), speak('Please welcome Kelvara to the stage.', { voice: 'en-us+f2' }), silence(1.2)]);
  const c = connect(relay.url, relay.mint());
  await c.until(() => c.ofType('kv_status').length === 1, 'admission');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: ['Kelvara'] }));
  sendPcm(c.ws, pcm);
  await c.until(() => c.ofType('Results').some((r) => r.is_final), 'a final', 60_000);
  const all = c.ofType('Results').flatMap((r) => r.channel.alternatives[0].words);
  const names = all.filter((w) => w.word === 'kelvara');
  // The name is in the recogniser's vocabulary only because the config named it.
  assert.ok(names.length > 0, `heard ${c.ofType('Results').map((r) => r.channel.alternatives[0].transcript).join(' | ')}`);
  assert.ok(names.every((w) => w.punctuated_word === 'Kelvara'));
  c.ws.close();
});
