// The desktop layer of a test build: the release sections with the self-test probes after
// keep-above. Only this entry imports selftest.js, so the release bundle has no probe code.
import { startDesktopLayer, reportMissing } from './start.js';
import { SECTIONS, withSection } from './sections.js';
import { start as selftest } from './selftest.js';

const sections = withSection(SECTIONS, 'keep-above', { name: 'selftest', start: selftest });
reportMissing(startDesktopLayer(sections), ['handle', ...sections.map((s) => s.name)]);
