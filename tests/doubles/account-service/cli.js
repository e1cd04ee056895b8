#!/usr/bin/env node
// Runs the account double on its own: prints its URL as the first line of standard output
// and serves until it gets SIGTERM/SIGINT or its standard input closes.
//   node tests/doubles/account-service/cli.js [--port N] [--user email:password]...
//     [--voice-token-key-file PATH]   the voice tokens' secret (made there when missing)
// Control it over HTTP under /__control/ (see index.js).
import { startAccountService } from './index.js';

const args = process.argv.slice(2);
let port = 0;
let voiceTokenKeyFile;
const users = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') port = Number(args[++i]);
  else if (args[i] === '--user') users.push(args[++i]);
  else if (args[i] === '--voice-token-key-file') voiceTokenKeyFile = args[++i];
  else if (args[i] === '--watch-stdin') process.stdin.on('end', () => stop()).resume();
  else {
    console.error(`unknown argument ${args[i]}`);
    process.exit(2);
  }
}

const svc = await startAccountService({ port, voiceTokenKeyFile });
for (const u of users) {
  const [email, password = 'secret'] = u.split(':');
  svc.control.addUser({ email, password });
}
process.stdout.write(svc.url + '\n');

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await svc.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
