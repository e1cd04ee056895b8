// Debian's Chromium driven by playwright-core (no bundled browser download here).
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

// Chromium keeps only the last --disable-features it is given, so this one carries
// playwright-core's own list too. The omnibox popups are web pages of the browser's own that
// it loads for every new window, so for every context a test opens: they took half the CPU a
// workspace's load costs (7.7 s of CPU a load, 3.9 s without them, over all processes).
const PLAYWRIGHT_DISABLED_FEATURES = [
  'AvoidUnnecessaryBeforeUnloadCheckSync', 'DestroyProfileOnBrowserClose', 'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable', 'LensOverlay', 'MediaRouter', 'PaintHolding',
  'SuppressFullscreenFromUnfocusedView', 'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect', 'TcpPortRandomizationWin', 'OptimizationHints',
  'NetworkTimeServiceQuerying', 'AimEnabled', 'PreconnectToSearch',
];
// The list above is copied from this version; another one may disable other features, and the
// copy would then quietly turn them back on.
const PLAYWRIGHT_LIST_FROM = '1.66.0';
const playwrightVersion = createRequire(import.meta.url)('playwright-core/package.json').version;
if (playwrightVersion !== PLAYWRIGHT_LIST_FROM) {
  throw new Error(`playwright-core is ${playwrightVersion}, but the disabled-features list in tests/browser/lib/browser.mjs `
    + `was copied from ${PLAYWRIGHT_LIST_FROM}: copy its chromiumSwitches list again and change PLAYWRIGHT_LIST_FROM`);
}
const OMNIBOX_POPUPS = ['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup', 'WebUIOmniboxFullPopup', 'OmniboxPopupWebUIContent'];
// A renderer started ahead for the next page is not wanted when every page has a context of its own.
const SPARE_RENDERER = ['SpareRendererForSitePerProcess'];

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--disable-features=${[...PLAYWRIGHT_DISABLED_FEATURES, ...OMNIBOX_POPUPS, ...SPARE_RENDERER].join(',')}`,
];

export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

// A fresh context and page; page errors are collected so tests can assert there were none.
export async function openPage(browser, url, { init, contextOptions } = {}) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (init) await page.addInitScript(init);
  if (url) await page.goto(url);
  return { context, page, errors };
}
