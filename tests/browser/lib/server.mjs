// A static server for app/ on 127.0.0.1 with an optional handler for /api/ paths,
// so page tests run against the same origin layout as the desktop program.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { desktopBundle } from '../../../scripts/desktop-bundle.mjs';
import { buildFactsModule, defaultFacts } from '../../../scripts/build-facts.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../app');
// desktop.js is served as a test build serves it: the desktop layer's modules bundled, probes included.
const DESKTOP_ENTRY = path.join(ROOT, 'desktop.js');
// The page tests are a test build: kv_dev=1 in an address arms the developer hook.
const FACTS = path.join(ROOT, 'js/build-facts.js');
const TEST_FACTS = buildFactsModule({ ...defaultFacts(), testBuild: true });

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2', '.txt': 'text/plain; charset=utf-8', '.md': 'text/plain; charset=utf-8',
  '.markdown': 'text/plain; charset=utf-8',
};
// As the program serves them: licence texts without an extension are text too.
const typeOf = (p) => TYPES[path.extname(p).toLowerCase()] ||
  (/(LICENSE|license|NOTICE)$/.test(p) ? 'text/plain; charset=utf-8' : 'application/octet-stream');

// Bundled once: esbuild holds this process, and every request waiting on it, for 60-400 ms a bundle.
let desktopBody;
const desktopScript = () => (desktopBody ??= desktopBundle(ROOT));

// `files` maps paths to bodies served instead of the folder's (e.g. build facts for a test relay).
// The build facts served are a test build's unless `files` gives others.
export async function startStaticServer({ api, root = ROOT, headers = {}, files = {} } = {}) {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    // The service's own pages (the phone's remote control) come from it too.
    const servicePath = url.pathname.startsWith('/api/') || url.pathname === '/remote' || url.pathname.startsWith('/remote/');
    if (api && servicePath) return api(req, res);
    if (Object.hasOwn(files, url.pathname)) {
      res.writeHead(200, { 'content-type': TYPES[path.extname(url.pathname)] || 'application/octet-stream', 'cache-control': 'no-store', ...headers });
      res.end(files[url.pathname]);
      return;
    }
    let rel = decodeURIComponent(url.pathname);
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(root, '.' + rel);
    if (!file.startsWith(root + path.sep)) { res.writeHead(403).end(); return; }
    try {
      const body = file === DESKTOP_ENTRY ? desktopScript() : file === FACTS ? TEST_FACTS : await fs.readFile(file);
      res.writeHead(200, { 'content-type': typeOf(file), 'cache-control': 'no-store', ...headers });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

// An account service that answers every call "signed out".
export const signedOutApi = (req, res) => res.writeHead(401, { 'content-type': 'application/json' }).end('{}');

// The repository's top folder, for servers that serve tests/ fixtures beside app/.
export const REPO_ROOT = path.resolve(ROOT, '..');

// One Chromium and one page server for a test file, started before its tests and closed after,
// each on its own free port so test files can run side by side. `chromiumArgs` are added to
// Chromium's; `accountService` starts the account-service double too and sends the server's
// /api/ paths to it. Answers { browser, server, svc }.
export async function startBrowserAndServer(serverOptions = {}, { chromiumArgs = [], accountService = false } = {}) {
  const { launchBrowser } = await import('./browser.mjs');
  const { startAccountService } = accountService ? await import('../../doubles/account-service/index.js') : {};
  let browser;
  let server;
  let svc;
  try {
    svc = accountService ? await startAccountService() : undefined;
    browser = await launchBrowser(chromiumArgs);
    server = await startStaticServer(svc ? { ...serverOptions, api: svc.handle } : serverOptions);
    return { browser, server, svc };
  } catch (e) {
    await stopBrowserAndServer(browser, server, svc);
    throw e;
  }
}

export async function stopBrowserAndServer(browser, server, svc) {
  await browser?.close();
  await server?.close();
  await svc?.close();
}
