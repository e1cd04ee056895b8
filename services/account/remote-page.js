// The phone's remote-control page: /remote and its two files, read once from phone/. The
// private link carries the pairing in its fragment, which never reaches this service.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), 'phone');
const FILES = {
  '/remote': ['index.html', 'text/html; charset=utf-8'],
  '/remote/': ['index.html', 'text/html; charset=utf-8'],
  '/remote/remote.js': ['remote.js', 'text/javascript; charset=utf-8'],
  '/remote/remote.css': ['remote.css', 'text/css; charset=utf-8'],
};
const POLICY = [
  "default-src 'none'", "script-src 'self'", "style-src 'self'", "connect-src 'self'", "img-src 'self'",
  "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'",
].join('; ');

const cache = new Map();

export function phonePage(pathname) {
  const file = FILES[pathname];
  if (!file) return null;
  const [name, type] = file;
  if (!cache.has(name)) cache.set(name, fs.readFileSync(path.join(DIR, name)));
  return {
    status: 200,
    raw: cache.get(name),
    headers: [
      ['content-type', type], ['content-security-policy', POLICY], ['referrer-policy', 'no-referrer'],
      ['cache-control', 'no-store'], ['x-content-type-options', 'nosniff'],
    ],
  };
}
