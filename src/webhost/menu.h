// The application's menu bar: the program describes it as plain data (submenus of own items,
// the platform's standard items and separators) and the desktop layer builds it in one window,
// with its accelerators live in every window. Own items only report their id.
#pragma once

#include "common/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace webhost {

class App;

// Items the desktop layer acts on itself; they never reach the program as an activation (Quit
// goes through the application's quit request).
enum class StandardItem { About, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimise, Maximise, CloseWindow };

struct MenuEntry {
  enum class Kind { Own, Standard, Separator };
  Kind kind = Kind::Separator;
  std::string id;           // own items
  std::string label;        // own items; the about item's text
  std::string accelerator;  // own items: "CmdOrCtrl+Shift+P" style, empty for none
  StandardItem standard = StandardItem::About;

  static MenuEntry own(std::string id, std::string label, std::string accelerator = {});
  static MenuEntry std_item(StandardItem item, std::string label = {});
  static MenuEntry separator();
};

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

struct MenuBar {
  std::vector<Submenu> submenus;  // in order on screen
};

// Called on the main thread with the id of the own item that was chosen or whose accelerator
// was pressed, whichever window had the focus.
using MenuActivation = std::function<void(const std::string& id)>;

// Builds the bar into the window labelled `bar_window` and binds the accelerators in every
// window. Answers the first entry that cannot be built (an unknown accelerator, no such window).
Status install_menu(App& app, const MenuBar& bar, const std::string& bar_window, MenuActivation on_activate);

// Whether an accelerator in "CmdOrCtrl+Shift+Space" syntax names a real key and modifiers
// (defined by the backend).
Status check_accelerator(std::string_view accelerator);

}  // namespace webhost
