#!/usr/bin/env node
// Asks whether the local account service answers:  node probe.js URL [--wait MS]
// Exit 0: it answers. 1: nothing answered before the deadline. 3: something else answers there.
import { SERVICE_NAME } from './server.js';

const [base, flag, ms] = process.argv.slice(2);
const waitMs = flag === '--wait' ? Number(ms) || 0 : 0;
const deadline = Date.now() + waitMs;
const ATTEMPT_MS = 1000;

async function once() {
  try {
    const res = await fetch(`${base}/health`, { signal: AbortSignal.timeout(ATTEMPT_MS) });
    const json = await res.json().catch(() => null);
    return json?.service === SERVICE_NAME ? 0 : 3;
  } catch {
    return 1;
  }
}

for (;;) {
  const result = await once();
  if (result !== 1 || Date.now() >= deadline) process.exit(result);
  await new Promise((r) => setTimeout(r, 100));
}
