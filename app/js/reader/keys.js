// The reader's shortcut table and the game controller's button table, as data the
// transport acts on. No page here: a key is {key, code}, a controller is its buttons.

/** The action for a key press, or null. prevent tells whether its default is taken over. */
export function keyAction({ key, code }) {
  if (code === 'Space') return { action: 'go', prevent: true };
  switch (key) {
    case 'ArrowUp': return { action: 'textBigger', prevent: true };
    case 'ArrowDown': return { action: 'textSmaller', prevent: true };
    case 'PageDown': return { action: 'nudgeForward', prevent: true };
    case 'PageUp': return { action: 'nudgeBack', prevent: true };
    case 'Home': return { action: 'restart', prevent: true };
    case 'm': case 'M': return { action: 'mirror', prevent: false };
    case 'r': case 'R': return { action: 'resync', prevent: false };
    case '[': return { action: 'prevCue', prevent: true };
    case ']': return { action: 'nextCue', prevent: true };
    case 'Escape': return { action: 'escape', prevent: false };
    default: return null;
  }
}

export const TEXT_STEP = 2;

/** Controller actions by standard-mapping button numbers. */
const PAD_BUTTONS = Object.freeze({
  play: [0, 2],
  up: [12],
  down: [13],
  prev: [4],
  next: [5],
});

const PAD_ID_MAX = 40;

function pressed(buttons, i) {
  const b = buttons && buttons[i];
  if (!b) return false;
  return typeof b === 'object' ? Boolean(b.pressed) : b > 0.5;
}

/**
 * The actions that fire on this poll: pressed now and not at the previous poll.
 * prev is the previous pressed state per action (updated in place).
 */
export function padPresses(buttons, prev) {
  const fired = [];
  for (const [action, list] of Object.entries(PAD_BUTTONS)) {
    const now = list.some((i) => pressed(buttons, i));
    if (now && !prev[action]) fired.push(action);
    prev[action] = now;
  }
  return fired;
}

/** The controller status line. */
export function padStatusText(enabled, pad) {
  if (!enabled) return '';
  if (pad) return 'Connected: ' + (pad.id ? String(pad.id).slice(0, PAD_ID_MAX) : 'controller');
  return 'No controller detected \u2014 press a button on it to wake it up.';
}
