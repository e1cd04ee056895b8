// First-run onboarding.
