// The pages a person using the program reads in the browser: the user guide (Help › User
// Guide), and the terms and the privacy notice that the sign-up form links to. What they say of
// files names the folders this service and the program use on this computer.
import { accountFile, dataFolder, stateFolder } from '../paths.js';
import { html, page } from './html.js';

const home = () => process.env.HOME || '';

// A path as the reader knows it: under their home folder as ~.
export function shownPath(p) {
  const h = home();
  return h && p.startsWith(h + '/') ? '~' + p.slice(h.length) : p;
}

function places() {
  const state = stateFolder();
  return {
    account: shownPath(accountFile()),
    serviceLog: shownPath(`${state}/account-service.log`),
    relayLog: shownPath(`${state}/voice-relay.log`),
    web: shownPath(`${dataFolder()}/webview/`),
    diagnostics: shownPath(`${state}/logs/`),
    takes: shownPath(`${state}/takes-in-progress/`),
  };
}

function whereKept(p) {
  return html`<ul>
<li>Your account and your scripts: <code>${p.account}</code>, readable only by you.</li>
<li>The library's copy in the program, your reading settings and the takes kept in the program: the program's web data, <code>${p.web}</code>.</li>
<li>This computer's sign-in (its device key): your desktop's login keyring, as “Orlavoce device key”.</li>
<li>What this service did (times, requests and answers, never script text or passwords): <code>${p.serviceLog}</code>; the voice relay's counts: <code>${p.relayLog}</code>.</li>
<li>The program's technical event log (no script text, names or addresses): <code>${p.diagnostics}</code>.</li>
<li>A take being recorded to a file: noted in <code>${p.takes}</code> until it is saved.</li>
</ul>`;
}

function guide() {
  return page('User guide', html`<h1>Orlavoce user guide</h1>
<p>Orlavoce is a teleprompter whose text follows your voice. Write or import a script, open the prompter and read aloud: the current word stays at the reading line.</p>
<h2>Signing up</h2>
<p>When Orlavoce starts, it asks you to sign in. Choose <b>Create an account</b>, give your email address and a password of at least 8 characters (your name is optional), tick the box to agree to the <a href="/terms">Terms of Service</a> and the <a href="/privacy">Privacy Policy</a>, and choose <b>Create account</b>.</p>
<p>The account service on this computer cannot send email. On the <b>Confirm your email</b> screen choose <b>Confirm this address</b>, then <b>I've confirmed — continue</b>. The setup then shows you around the workspace one step at a time; <b>Help › Run Setup Again</b> starts it again later.</p>
<h2>Writing and importing scripts</h2>
<p>Your scripts are in the library. <b>New script</b> opens the editor: give the script a name, write or paste the text and choose <b>Save</b>. <b>Upload</b> imports Word, PDF, RTF, HTML, Markdown and plain-text files, several at once; you can also drop files onto the window.</p>
<p>The menu beside each script edits, exports, pins, duplicates, moves or deletes it. A deleted script can be brought back with <b>Undo</b> for ten seconds.</p>
<h2>Reading with your voice</h2>
<p>Select a script and choose <b>Open prompter</b>. Choose <b>Listen</b> and read aloud: the voice relay on this computer turns what you say into words, and the text moves with you. When you pause, it waits; when you skip a line, it finds you again. <b>Pause</b> stops listening. The microphone is chosen under <b>Customize › Microphone &amp; camera</b>.</p>
<h2>Reading with auto-scroll</h2>
<p>Under <b>Customize</b>, <b>Mode</b> chooses how the text moves: <b>Voice</b> follows what you say, <b>Auto</b> scrolls at a steady speed (<b>Auto speed</b> sets it), and <b>Manual</b> leaves the scrolling to you, the keyboard or a game controller. <b>Help › Keyboard Shortcuts</b> lists the keys.</p>
<h2>The On Air window</h2>
<p><b>Pop out</b> shows the script in a window of its own, “Orlavoce — On Air”, and <b>Read here</b> brings it back into the workspace. Drag the window where you read from, near the camera or on a second display, and size it; Orlavoce remembers where it was. Turn on <b>Keep above other windows</b> to read over slides or a call.</p>
<h2>Pairing a phone</h2>
<p>A phone on the same network can be your remote. Open a script, then <b>Customize › Workspace &amp; devices › Phone controller › Pair another phone</b>, and open the private link it shows on your phone. Keep the reader open while you use it.</p>
<h2>Backups</h2>
<p>In the library, <b>Back up</b> saves all your scripts to one file where you choose, and <b>Restore</b> reads such a file back. <b>Export script</b> saves one script as text; several selected scripts export together as a ZIP file. Recordings are kept on this computer only and are not part of a backup: save the takes you want to keep.</p>
<h2>Where your data is kept</h2>
${whereKept(places())}
<p>To leave Orlavoce, delete your account under <a href="/account/settings">Account settings</a>: it removes the account and its scripts from this computer.</p>`);
}

function terms() {
  return page('Terms of Service', html`<h1>Terms of Service</h1>
<p>These terms are for the account service Orlavoce started on this computer. It holds the Orlavoce accounts of the people who use this computer, and nobody else's.</p>
<h2>What the service does</h2>
<p>It keeps your account and your scripts on this computer, signs Orlavoce in on it, and gives the voice relay on this computer a short-lived pass so that it listens only for a signed-in account. It answers only this computer: nothing from the network reaches it.</p>
<h2>What you agree to</h2>
<ul>
<li>Your scripts are yours. The service keeps them for you and does nothing else with them.</li>
<li>Keep your password to yourself. Anyone who can sign in as you on this computer can read and change your scripts.</li>
<li>The service keeps one copy, on this computer. Back up what matters to you: <b>Back up</b> in the library saves your scripts to a file where you choose.</li>
<li>When the computer's files are lost, so are the accounts and scripts kept here.</li>
</ul>
<h2>Ending</h2>
<p>You can delete your account at any time under <a href="/account/settings">Account settings</a>; the account and its scripts are then removed from this computer. What the service keeps, and where, is in the <a href="/privacy">Privacy Policy</a>.</p>`);
}

function privacy() {
  return page('Privacy Policy', html`<h1>Privacy Policy</h1>
<p>The account service Orlavoce started on this computer keeps what it needs to hold your account and your scripts, on this computer only.</p>
<h2>What it keeps</h2>
<ul>
<li>Your email address, the name you gave (if any), and whether the address is confirmed.</li>
<li>Your password only as a salted scrypt hash, from which the password cannot be read back.</li>
<li>The sign-ins of this computer and of browsers you signed in, only as SHA-256 digests, with the label “Desktop” and when each was made.</li>
<li>Your scripts: their names, text, folders, pins and when they changed.</li>
</ul>
<h2>Where</h2>
${whereKept(places())}
<h2>What goes elsewhere</h2>
<p>Nothing. The service listens on this computer only (127.0.0.1) and sends nothing to anyone: no email, no statistics, no copies. What you say while reading is turned into words by the voice relay on this computer too; no sound and no text leaves it. The program's technical log leaves the computer only when you export it yourself with <b>Help › Export Diagnostics for Support…</b>.</p>
<h2>Removing it</h2>
<p>Deleting your account under <a href="/account/settings">Account settings</a> removes the account, its sign-ins and its scripts from this computer's account service at once.</p>`);
}

const PAGES = { '/help': guide, '/terms': terms, '/privacy': privacy };

/** The page for a GET of this path, or null. */
export function userPage(pathname) {
  return Object.hasOwn(PAGES, pathname) ? PAGES[pathname]() : null;
}
