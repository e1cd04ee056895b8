// Account panel and browser sign-in hand-off.
