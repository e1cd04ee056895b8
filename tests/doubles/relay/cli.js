#!/usr/bin/env node
// Runs the relay double on its own: prints its WebSocket URL as the first line of standard
// output and serves until SIGTERM/SIGINT or, with --watch-stdin, until standard input closes.
//   node tests/doubles/relay/cli.js [--port N] [--token T]... [--any-token] [--watch-stdin]
import { startRelay } from './index.js';

const args = process.argv.slice(2);
let port = 0;
const tokens = [];
let any = false;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') port = Number(args[++i]);
  else if (args[i] === '--token') tokens.push(args[++i]);
  else if (args[i] === '--any-token') any = true;
  else if (args[i] === '--watch-stdin') process.stdin.on('end', () => stop()).resume();
  else {
    console.error(`unknown argument ${args[i]}`);
    process.exit(2);
  }
}

const relay = await startRelay({ port, tokens });
if (any) relay.control.set({ acceptAnyToken: true });
process.stdout.write(relay.url + '\n');

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await relay.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
