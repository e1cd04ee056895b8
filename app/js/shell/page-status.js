// The page's one status line (status-line.js) on the note element.

import { createStatusLine } from './status-line.js';
import { note } from '../dom/page-elements.js';

const statusLine = createStatusLine(note);

// A passing message, errors styled "bad".
export const say = statusLine.say;
// The status line with several lines (an import summary).
export const sayLines = statusLine.sayLines;
// The status line holding one message until it is released (the close waiting for a take).
export const holdLine = statusLine.hold;
