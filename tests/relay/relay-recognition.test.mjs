// The real recogniser behind the relay, on a sentence espeak-ng speaks in the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRelay, connect, speak, silence, sendPcm } from './lib/relay.mjs';

let relay;
before(async () => { relay = await startRelay(); });
after(async () => { await relay?.stop(); });

const SENTENCE = 'Tonight we will talk about the weather in the city.';

test('a spoken sentence comes back as timed words', async () => {
  const pcm = Buffer.concat([silence(0.5), speak(SENTENCE), silence(1.2)]);
  const c = connect(relay.url, relay.mint());
  await c.until(() => c.ofType('kv_status').length === 1, 'admission');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
  sendPcm(c.ws, pcm);
  await c.until(() => c.ofType('Results').some((r) => r.is_final), 'a final', 60_000);

  const results = c.ofType('Results');
  const final = results.find((r) => r.is_final);
  assert.ok(results.indexOf(final) > 0, 'interim hypotheses came first');
  const words = final.channel.alternatives[0].words;
  const heard = new Set(words.map((w) => w.word));
  const expected = ['talk', 'about', 'the', 'weather', 'city'];
  const found = expected.filter((w) => heard.has(w));
  assert.ok(found.length >= 3, `heard ${JSON.stringify(final.channel.alternatives[0].transcript)}`);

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
