// What a sign-out ends before the account changes: the session teardown the workspace installs
// (run first, with its bound) and the hooks the workspace's sections add (run after it, in the
// order they were added). The sign-in gate and the app bar's sign-out run them; a page without
// a workspace has neither, and its sign-out ends nothing of the page's.

export function createSignOutSteps() {
  let teardown = null;
  const hooks = [];
  return {
    setTeardown(fn) {
      teardown = typeof fn === 'function' ? fn : null;
    },
    // The teardown as installed, or null.
    installed: () => teardown,
    // Runs the teardown: its answer, or null when there is none.
    teardown: (bound) => (teardown ? teardown(bound) : null),
    addHook(fn) {
      hooks.push(fn);
    },
    // The list itself: a sign-out runs a copy of it.
    hooks: () => hooks,
  };
}

// The page's own.
export const signOutSteps = createSignOutSteps();
