/*
 * Describes the menu bar as plain data and hands it to webhost to install. Each submenu function
 * returns a title with its entries, and app_menu sets their order. When one of the program's own
 * items is activated, its id passes through the callback given to install_menu to
 * forward_menu_event, which emits it to the main window. The ids are thus a contract with the
 * page: changing one here changes what the page receives.
 */
#include "startup/app_menu.h"

#include "build_config.h"
#include "webhost/app.h"
#include "commands/window_labels.h"

namespace ov {
namespace {

using webhost::MenuEntry;
using webhost::StandardItem;
using webhost::Submenu;

// Leaving out the accelerator passes an empty string, as "keep-on-top" and the camera items do.
MenuEntry own(const char* id, const char* label, const char* accelerator = "") {
  return MenuEntry::own(id, label, accelerator);
}
MenuEntry standard(StandardItem item, const char* label = "") { return MenuEntry::std_item(item, label); }
MenuEntry sep() { return MenuEntry::separator(); }

// Each accelerator here includes Shift, which keeps them apart from CmdOrCtrl+/ in the help menu
// and CmdOrCtrl+, in the application menu. Compare a new one with all the submenus, since they
// share one bar.
Submenu session_menu() {
  return {"Session",
          {own("open-prompter", "Open Prompter Window", "CmdOrCtrl+Shift+P"), sep(),
           own("toggle", "Start / Pause", "CmdOrCtrl+Shift+Space"), own("top", "Jump to Top", "CmdOrCtrl+Shift+Home"),
           own("resync", "Resync to Current Word", "CmdOrCtrl+Shift+R"), sep(),
           own("nudge-fwd", "Nudge Forward", "CmdOrCtrl+Shift+Down"),
           own("nudge-back", "Nudge Back", "CmdOrCtrl+Shift+Up"), sep(),
           own("keep-on-top", "Keep Prompter Above Other Windows")}};
}

Submenu camera_menu() {
  return {"Camera settings",
          {own("camera-settings", "Camera controls\u2026"), own("camera-setup", "Configure cameras\u2026")}};
}

// OV_PRODUCT_NAME must expand to a string literal, because it is joined to the literal beside it
// at compile time.
Submenu help_menu() {
  return {"Help",
          {own("guide", OV_PRODUCT_NAME " User Guide"), sep(), own("setup", "Run Setup Again\u2026"),
           own("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"), sep(),
           own("updates", "Check for Updates\u2026"),
           own("logs", "Export Diagnostics for Support\u2026"), sep(), own("website", OV_PRODUCT_NAME " Website"),
           own("licenses", "Third-Party Notices")}};
}

// Hide, hide others and show all have no counterpart on this desktop and are left out.
Submenu application_menu() {
  return {OV_PRODUCT_NAME,
          {standard(StandardItem::About, "About " OV_PRODUCT_NAME), sep(), own("account", "Account\u2026", "CmdOrCtrl+,"),
           sep(), standard(StandardItem::Quit)}};
}

Submenu edit_menu() {
  return {"Edit",
          {standard(StandardItem::Undo), standard(StandardItem::Redo), sep(), standard(StandardItem::Cut),
           standard(StandardItem::Copy), standard(StandardItem::Paste), standard(StandardItem::SelectAll)}};
}

Submenu window_menu() {
  return {"Window",
          {standard(StandardItem::Minimise), standard(StandardItem::Maximise), sep(),
           standard(StandardItem::CloseWindow)}};
}

// The emit neither looks at the id nor waits for the page; a page that is not listening
// (reloading) loses the activation.
void forward_menu_event(webhost::App& app, const std::string& id) { app.emit_to(kMainLabel, "kv:menu", id); }

}  // namespace

webhost::MenuBar app_menu() {
  // Built in the order session, camera, help, application, edit, window; shown in the bar's order.
  Submenu session = session_menu();
  Submenu camera = camera_menu();
  Submenu help = help_menu();
  Submenu application = application_menu();
  Submenu edit = edit_menu();
  Submenu window = window_menu();
  // Only the position in this list counts for the bar: session is built first yet stands third.
  return {{application, edit, session, camera, window, help}};
}

// The callback keeps a reference to `app`, so `app` must outlive the installed menu. The status of
// install_menu is passed on unchanged, and setup_app ends start-up when it is a failure.
ov::Status build_app_menu(webhost::App& app) {
  return webhost::install_menu(app, app_menu(), kMainLabel, [&app](const std::string& id) { forward_menu_event(app, id); });
}

}  // namespace ov
