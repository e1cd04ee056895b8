// The native menu of the program: six submenus whose own items only name an id; the workspace
// page decides what each id does.
#pragma once

#include "webhost/menu.h"

namespace ov {

// The menu as it stands on screen.
webhost::MenuBar app_menu();

// Builds and installs the menu; every own item's activation goes to "main" as "kv:menu" with
// its id. Answers the first failure.
ov::Status build_app_menu(webhost::App& app);

}  // namespace ov
