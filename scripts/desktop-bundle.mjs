// The desktop layer as the page loads it: app/desktop.js (or, in a test build, the entry with
// the self-test probes, app/desktop/test-build.js) and the modules it imports, bundled by
// esbuild into one classic script. Used by the asset packer and by the page test server, so
// both serve the same desktop.js.
import path from 'node:path';
import * as esbuild from 'esbuild';

export const RELEASE_ENTRY = 'desktop.js';
export const TEST_ENTRY = 'desktop/test-build.js';

/** Bundle options shared by every classic script built from the page modules. */
export function classicScriptOptions() {
  return { bundle: true, format: 'iife', write: false, charset: 'utf8', legalComments: 'none', logLevel: 'silent' };
}

/**
 * The served desktop.js. options.probes: the test build's entry; options.plugins: esbuild
 * plugins (the packer's overlay of build facts).
 */
export function desktopBundle(appDir, { probes = true, plugins } = {}) {
  const entry = path.join(appDir, probes ? TEST_ENTRY : RELEASE_ENTRY);
  if (plugins && plugins.length) return desktopBundleAsync(entry, plugins);
  const out = esbuild.buildSync({ ...classicScriptOptions(), entryPoints: [entry] });
  return out.outputFiles[0].text;
}

/** An esbuild plugin that takes js/build-facts.js from the build's generated facts. */
export function factsPlugin(factsFile) {
  return {
    name: 'build-facts',
    setup(build) {
      build.onResolve({ filter: /(^|\/)build-facts\.js$/ }, () => ({ path: path.resolve(factsFile) }));
    },
  };
}

async function desktopBundleAsync(entry, plugins) {
  const out = await esbuild.build({ ...classicScriptOptions(), entryPoints: [entry], plugins });
  return out.outputFiles[0].text;
}

/**
 * Some sections of the layer, bundled with a start-up that starts just them (for tests): code is
 * the body of a classic script, which answers what startDesktopLayer answered ({ D, answers }, or
 * null). names: section file names under app/desktop/ ('handle' and 'entry' stand for the handle
 * and the check that names the missing ones). The body reads one more name, standIns: sections
 * started first that stand in for ones left out, by answering what those would.
 */
export function sectionsBundle(appDir, names, expected) {
  const list = names.filter((n) => n !== 'handle' && n !== 'entry');
  const lines = [`import { startDesktopLayer, reportMissing } from './desktop/start.js';`];
  list.forEach((n, i) => lines.push(`import { start as s${i} } from './desktop/${n}.js';`));
  lines.push(`export const layer = startDesktopLayer([...standIns, ${list.map((n, i) => `{ name: ${JSON.stringify(n)}, start: s${i} }`).join(', ')}]);`);
  if (names.includes('entry')) lines.push(`reportMissing(layer, ${JSON.stringify(expected)});`);
  const out = esbuild.buildSync({
    ...classicScriptOptions(),
    globalName: 'started',
    stdin: { contents: lines.join('\n'), resolveDir: appDir, sourcefile: 'sections.js', loader: 'js' },
  });
  return `${out.outputFiles[0].text}\nreturn started.layer;`;
}
