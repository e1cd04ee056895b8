// Camera-device dialog.
