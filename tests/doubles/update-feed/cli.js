#!/usr/bin/env node
// Runs the update-feed double on its own: prints its URL as the first line of standard output
// and serves until it gets SIGTERM/SIGINT or (with --watch-stdin) its standard input closes.
//   node tests/doubles/update-feed/cli.js [--port N] [--watch-stdin] [--publish VERSION]
// Control it over HTTP under /__control/ (see README.md).
import { startUpdateFeed } from './index.js';

const args = process.argv.slice(2);
let port = 0;
let publishVersion;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') port = Number(args[++i]);
  else if (args[i] === '--publish') publishVersion = args[++i];
  else if (args[i] === '--watch-stdin') process.stdin.on('end', () => stop()).resume();
  else {
    console.error(`unknown argument ${args[i]}`);
    process.exit(2);
  }
}

const feed = await startUpdateFeed({ port });
if (publishVersion) feed.publish({ version: publishVersion });
process.stdout.write(feed.url + '\n');

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await feed.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
