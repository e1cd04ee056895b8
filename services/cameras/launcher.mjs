// Orlavoce's built-in camera service for Linux, started by the program with the script runtime
// beside it: `node launcher.mjs DATA_FOLDER`. It listens on 127.0.0.1 (a free port), prints one
// readiness line {"address", "token", "sony"} on standard output, and stops when its standard
// input closes (the program quits, or crashed).
import { randomBytes } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { startCameraService } from './service.mjs';

const dataDir = process.argv[2];
if (!dataDir) {
  process.stderr.write('usage: launcher.mjs DATA_FOLDER\n');
  process.exit(2);
}
mkdirSync(dataDir, { recursive: true, mode: 0o700 });

const token = randomBytes(24).toString('base64url');
const service = await startCameraService({ dataDir, token });

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await service.close();
  process.exit(0);
}
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
// A program that went away no longer reads the readiness pipe: nothing more is printed.
process.stdout.on('error', () => {});

process.stdout.write(JSON.stringify({ address: service.address, token, sony: false }) + '\n');
