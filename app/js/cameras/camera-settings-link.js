// How the camera-device dialog and the desktop layer's menu open the camera settings dialog.
// The dialog starts with the desktop program's own screens, before the sections, and the menu
// reaches the opener by its published name; so the bridge panel, once it is on the page,
// registers its opener here rather than being handed to them. Until then opening does nothing.
import { publishForHost } from '../shell/desktop-host.js';

let opener = null;

export function setCameraSettingsOpener(fn) {
  opener = fn;
  publishForHost('OV_OPEN_CAMERA_SETTINGS', fn);
}

export function openCameraSettings() {
  if (typeof opener === 'function') opener();
}
