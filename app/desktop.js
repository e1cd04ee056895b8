// The desktop layer as the release build injects it: turns the workspace page into the desktop
// program's page, and does nothing in an ordinary browser (no desktop layer there).
// scripts/desktop-bundle.mjs builds this entry and the modules under desktop/ into the one
// classic script served as desktop.js; test builds use desktop/test-build.js instead.
import { startDesktopLayer, reportMissing } from './desktop/start.js';
import { SECTIONS } from './desktop/sections.js';

reportMissing(startDesktopLayer(SECTIONS), ['handle', ...SECTIONS.map((s) => s.name)]);
