// The website paths the account panel and the workspace's links open in the system browser.

// A root-relative website path, never one that names another host ("//host/...").
export function isSitePath(p) {
  return typeof p === 'string' && p.charAt(0) === '/' && p.charAt(1) !== '/' && p.charAt(1) !== '\\';
}

// The one-time path of the service's hand-off answer, or dest itself when the answer has none
// that stays on the website.
export function handoffTarget(reply, dest) {
  const path = reply && typeof reply === 'object' ? reply.path : null;
  return isSitePath(path) ? path : dest;
}

// The path a user is told to open by hand: a one-time sign-in path is no use to copy, so the
// page it leads to.
export function shownPath(path) {
  return path.indexOf('/auth/handoff') === 0 ? '/account/settings' : path;
}
