// The desktop program's own screens over the workspace: the sign-in gate, the account panel,
// the first-run setup and the camera-device dialog, in that order. The workspace's entry
// imports this first, so they are in place before any of its sections starts. Each does
// nothing in an ordinary browser.
import { startSignInGate } from '../auth/sign-in-gate.js';
import { startAccountPanel } from '../account/account-panel.js';
import { startOnboardingTour } from '../onboarding/onboarding-tour.js';
import { startCameraDevicesDialog } from '../cameras/camera-devices-dialog.js';

startSignInGate();
startAccountPanel();
startOnboardingTour();
startCameraDevicesDialog();
