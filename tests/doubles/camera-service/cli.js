#!/usr/bin/env node
// Runs the camera-service double on its own.
//   node tests/doubles/camera-service/cli.js [--port N] [--token T] [--no-token] [--readiness]
//        [--sony VALUE] [--watch-stdin] [--info-file PATH]
// Without --readiness it prints its URL as the first line of standard output; with it, the
// built-in service's readiness line {"address", "token", "sony"} (after a log line, as a real
// service may print). --watch-stdin: stop when standard input closes. --info-file (or the
// environment's CAMERA_DOUBLE_INFO) receives {url, token, pid} as JSON, for tests that start the
// double as the program's built-in runtime.
import { writeFileSync } from 'node:fs';
import { startCameraService } from './index.js';

const args = process.argv.slice(2);
let port = 0;
let token = 'double-token';
let readiness = false;
let sony;
let infoFile = process.env.CAMERA_DOUBLE_INFO || '';
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') port = Number(args[++i]);
  else if (args[i] === '--token') token = args[++i];
  else if (args[i] === '--no-token') token = '';
  else if (args[i] === '--readiness') readiness = true;
  else if (args[i] === '--sony') sony = JSON.parse(args[++i]);
  else if (args[i] === '--info-file') infoFile = args[++i];
  else if (args[i] === '--watch-stdin') process.stdin.on('end', () => stop()).resume();
  else if (!args[i].startsWith('--')) { /* the data folder a launcher passes on */ }
  else {
    console.error(`unknown argument ${args[i]}`);
    process.exit(2);
  }
}

const svc = await startCameraService({ port, token });
if (infoFile) writeFileSync(infoFile, JSON.stringify({ url: svc.url, token, pid: process.pid }));
if (readiness) {
  process.stdout.write('camera double starting\n');
  const line = { address: svc.url, token };
  if (sony !== undefined) line.sony = sony;
  process.stdout.write(JSON.stringify(line) + '\n');
} else {
  process.stdout.write(svc.url + '\n');
}

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await svc.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
