/*
 * Makes menu entries as plain values and passes a finished bar to the desktop backend once the
 * window that carries it has been found.
 */
#include "menu.h"

#include "app.h"
#include "backend.h"

namespace webhost {

MenuEntry MenuEntry::own(std::string id, std::string label, std::string accelerator) {
  MenuEntry e;
  e.kind = Kind::Own;
  e.id = std::move(id);
  e.label = std::move(label);
  e.accelerator = std::move(accelerator);
  return e;
}

MenuEntry MenuEntry::std_item(StandardItem item, std::string label) {
  MenuEntry e;
  e.kind = Kind::Standard;
  e.standard = item;
  e.label = std::move(label);
  return e;
}

// A default entry already is a separator, because kind starts as Separator.
MenuEntry MenuEntry::separator() { return MenuEntry{}; }
Status install_menu(App& app, const MenuBar& bar, const std::string& bar_window, MenuActivation on_activate) {
  // An unknown label fails here, before the backend is called, so no part of the bar gets built.
  Window* main = app.window(bar_window);
  if (!main) return fail("no window \"" + bar_window + "\" for the menu bar");
  return backend_of(app).install_menu(app, *main, bar, std::move(on_activate));
}

}  // namespace webhost
