// What the camera-device dialog says: its errors, labels, PTZ outcomes and the missing vendor support.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DialogError, errorText, ptzOutcome, spacedLabel, vendorMissingLines } from '../../../app/js/cameras/camera-devices-text.js';

test('errors as the status line shows them', () => {
  const cases = [
    [new DialogError('The camera service is not available.'), 'Error: The camera service is not available.'],
    [new Error('timed out'), 'Error: timed out'],
    ['already a sentence', 'already a sentence'],
    [{ message: 'from the service' }, 'Error: from the service'],
    [404, '404'],
    [null, 'null'],
  ];
  for (const [e, want] of cases) assert.equal(errorText(e), want);
});

test('a setting key as a label', () => {
  const cases = [['whiteBalance', 'White Balance'], ['iso', 'Iso'], ['shutterSpeedValue', 'Shutter Speed Value'], [7, '7']];
  for (const [key, want] of cases) assert.equal(spacedLabel(key), want);
});

test('a PTZ reply: confirmed, only sent, unknown, or failed', () => {
  const cases = [
    ['ptzStop', { confirmed: true }, 'The camera confirmed the stop. Check that it is stationary.'],
    ['ptzHome', { state: 'confirmed' }, 'The camera confirmed it is moving to home.'],
    ['ptzHome', { state: 'sent' }, 'Home sent — watch the camera to confirm it moved.'],
    ['ptzPresetSave', null, 'Preset save sent; the camera has not confirmed it yet.'],
    ['ptzProbe', { state: 'unknown', detail: 'no reply in 2 s' }, 'Outcome unknown: no reply in 2 s. Check the camera.'],
    ['ptzProbe', { state: 'unknown' }, 'Outcome unknown: the camera did not answer. Check the camera.'],
  ];
  for (const [action, reply, want] of cases) assert.equal(ptzOutcome(action, reply), want, `${action} ${JSON.stringify(reply)}`);
  const failed = [
    [{ state: 'failed', error: 'busy' }, 'busy'],
    [{ state: 'failed', detail: 'out of range' }, 'out of range'],
    [{ state: 'failed' }, 'The camera did not accept this command.'],
  ];
  for (const [reply, message] of failed) {
    assert.throws(() => ptzOutcome('ptzHome', reply), (e) => e instanceof DialogError && e.message === message);
  }
});

test('vendor support not included: the fixed sentence first, the service\'s own words after it', () => {
  const missing = 'Sony camera support is not included in this installation. Install a Orlavoce build that includes Sony support.';
  const cases = [
    [{ available: false }, [missing]],
    [{ available: false, error: '' }, [missing]],
    [{ available: false, error: 42 }, [missing]],
    [{ available: false, error: 'Sony cameras are not available on this system.' }, [missing, 'Sony cameras are not available on this system.']],
  ];
  for (const [sony, want] of cases) assert.deepEqual(vendorMissingLines(sony), want, JSON.stringify(sony));
});
