// A short version of the seeded fault-injection run (bench/sync/fault-run.mjs, which runs
// 1,000 sequences by default): two devices, the account double injecting faults, reloads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runFaultSequences } from '../../../bench/sync/fault-run.mjs';

test('two devices under injected faults end with the same scripts and lose no saved edit', async () => {
  const totals = await runFaultSequences({ sequences: 25, seed: 424242, log: () => {} });
  assert.equal(totals.sequences, 25);
  assert.ok(totals.faults > 0);
  assert.deepEqual(totals.failures, []);
});
