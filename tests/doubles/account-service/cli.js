#!/usr/bin/env node
// Runs the account double on its own: prints its URL as the first line of standard output
// and serves until it gets SIGTERM/SIGINT or its standard input closes.
//   node tests/doubles/account-service/cli.js [--port N] [--user email:password]...
//     [--voice-token-key-file PATH]   the voice tokens' secret (made there when missing)
// Control it over HTTP under /__control/ (see index.js).
import { startAccountService } from './index.js';
import { runDouble } from '../lib/cli.mjs';

await runDouble({
  options: {
    '--port': { key: 'port', parse: Number },
    '--user': { key: 'users', many: true },
    '--voice-token-key-file': { key: 'voiceTokenKeyFile' },
  },
  defaults: { port: 0, users: [] },
  async start({ port, voiceTokenKeyFile, users }) {
    const svc = await startAccountService({ port, voiceTokenKeyFile });
    for (const u of users) {
      const [email, password = 'secret'] = u.split(':');
      svc.control.addUser({ email, password });
    }
    return { lines: [svc.url], close: () => svc.close() };
  },
});
