// Sign-in screen and gate.
