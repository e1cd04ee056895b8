// The release build's page scripts: each page's module entry and everything it imports, bundled
// by esbuild (the bundler of the desktop layer) into one module, so a page asks for a handful of
// scripts instead of every module. Test builds and the page tests load the sources.
//
// The vendored modules the pages import on demand (the QR code generator, the WebM muxer) stay
// files of their own, imported by their address at the root of the app.
import fs from 'node:fs';
import path from 'node:path';
import * as esbuild from 'esbuild';

// [served key, entry under app/]
export const PAGE_ENTRIES = [
  ['/js/main.js', 'js/main.js'],
  ['/overlay.js', 'overlay.js'],
];

function vendoredExternal(appDir) {
  const jsDir = path.join(appDir, 'js') + path.sep;
  return {
    name: 'vendored-external',
    setup(build) {
      build.onResolve({ filter: /\.mjs$/ }, (args) => {
        const file = path.resolve(args.resolveDir, args.path);
        if (file.startsWith(jsDir)) return null;
        return { path: '/' + path.relative(appDir, file).split(path.sep).join('/'), external: true };
      });
    },
  };
}

/**
 * { bundles: Map of served key -> text, bundled: Set of served keys whose content is now inside
 * a bundle }. plugins: more esbuild plugins (the build's facts).
 */
export async function pageBundles(appDir, { plugins = [] } = {}) {
  const bundles = new Map();
  const bundled = new Set();
  const root = path.resolve(appDir);
  for (const [key, entry] of PAGE_ENTRIES) {
    if (!fs.existsSync(path.join(root, entry))) continue;
    const out = await esbuild.build({
      entryPoints: [path.join(root, entry)],
      bundle: true,
      format: 'esm',
      write: false,
      metafile: true,
      charset: 'utf8',
      legalComments: 'none',
      logLevel: 'silent',
      plugins: [vendoredExternal(root), ...plugins],
    });
    bundles.set(key, out.outputFiles[0].text);
    for (const input of Object.keys(out.metafile.inputs)) {
      const file = path.resolve(input);
      if (!file.startsWith(root + path.sep)) continue;
      const served = '/' + path.relative(root, file).split(path.sep).join('/');
      if (served !== key && fs.existsSync(file)) bundled.add(served);
    }
  }
  // an entry is served as its bundle even when another bundle took it in
  for (const [key] of PAGE_ENTRIES) bundled.delete(key);
  return { bundles, bundled };
}
