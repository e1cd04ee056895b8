#!/usr/bin/env node
// Starts the local account service:  node services/account/main.js [--port N]
// It serves on 127.0.0.1 until SIGTERM or SIGINT; its data is one file under the XDG data folder.
import { DEFAULT_PORT, startAccountServer } from './server.js';

const args = process.argv.slice(2);
let port = DEFAULT_PORT;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port' && /^\d+$/.test(args[i + 1] ?? '')) port = Number(args[++i]);
  else {
    console.error(`account service: unknown argument ${args[i]} (use --port N)`);
    process.exit(2);
  }
}

// Lines are written together once per turn of the event loop: one write for the many requests
// a busy moment answers, instead of one each.
let lines = [];
function flushLog() {
  if (!lines.length) return;
  process.stdout.write(lines.join(''));
  lines = [];
}
function log(line) {
  if (!lines.length) setImmediate(flushLog);
  lines.push(`${new Date().toISOString()} ${line}\n`);
}
let svc;
try {
  svc = await startAccountServer({ port, log });
} catch (e) {
  const why = e.code === 'EADDRINUSE' ? `127.0.0.1:${port} is already in use by another program` : e.message;
  flushLog();
  console.error(`account service: could not start: ${why}`);
  process.exit(1);
}
log(`account service at ${svc.url}, data in ${svc.file}`);

let stopping = false;
async function stop(signal) {
  if (stopping) return;
  stopping = true;
  log(`stopping (${signal})`);
  await svc.close();
  flushLog();
  process.exit(0);
}
process.on('SIGTERM', () => stop('SIGTERM'));
process.on('SIGINT', () => stop('SIGINT'));
