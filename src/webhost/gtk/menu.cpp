/*
 * Builds the menu bar from a MenuBar model and carries out what its items and keys ask for.
 * install_menu turns each entry into a label, a key and an action; the item and its accelerator
 * both point at the same stored function, so a click and a key press do the same thing. Standard
 * entries take their key and action from spec_of and standard_action, and act on the window
 * target_window picks at that moment. Own entries report their id to on_activate. InstalledMenu
 * owns the functions and must live as long as the widgets and the accelerator group that point
 * into it.
 */
#include "gtk/backend.h"

#include "app.h"
#include "common/boxed_callback.h"
#include "config.h"
#include "menu.h"
#include "window.h"

#include <map>
#include <memory>

namespace webhost {

namespace {

// The toolkit's side of a window, in one place.
GtkWindow* toplevel_of(Window& w) { return gtk_side(w).window(); }
WebKitWebView* view_of(Window& w) { return gtk_side(w).view(); }

// A keyval of 0 means no key: nothing is shown beside the item and nothing is bound.
struct Key {
  guint keyval = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// Peels modifiers off the front until only the key name is left: "CmdOrCtrl+Shift+S" collects
// Control and Shift, then leaves "S", which becomes the keyval of s. Modifier names are
// case-sensitive, and an unknown modifier or key fails with the whole accelerator in the message.
Result<Key> parse_accelerator(std::string_view text) {
  Key key;
  std::string_view rest = text;
  while (true) {
    size_t plus = rest.find('+');
    // A trailing "+" is the key itself ("CmdOrCtrl++").
    if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
    std::string_view mod = rest.substr(0, plus);
    if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl" || mod == "Control")
      key.mods = GdkModifierType(key.mods | GDK_CONTROL_MASK);
    else if (mod == "Shift")
      key.mods = GdkModifierType(key.mods | GDK_SHIFT_MASK);
    else if (mod == "Alt")
      key.mods = GdkModifierType(key.mods | GDK_MOD1_MASK);
    else
      return fail("unknown modifier \"" + std::string(mod) + "\" in accelerator \"" + std::string(text) + "\"");
    // For "CmdOrCtrl++" the first plus is at 9 of 11 characters, so "+" remains; the next pass
    // finds it at 0, the last position, and stops. "Ctrl+" stops on the first pass with its plus
    // still attached and fails below as an unknown key.
    rest = rest.substr(plus + 1);
  }
  // Maps the spellings used in accelerators to GDK's key names; a name not listed here goes to GDK
  // as it is.
  static const std::map<std::string_view, const char*> kNames = {
      {"Space", "space"}, {",", "comma"}, {".", "period"}, {"/", "slash"}, {"+", "plus"}, {"-", "minus"},
      {"=", "equal"},     {"[", "bracketleft"}, {"]", "bracketright"}, {"Esc", "Escape"}, {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"}};
  std::string name(rest);
  if (auto it = kNames.find(rest); it != kNames.end()) name = it->second;
  if (name.size() == 1) name = std::string(1, static_cast<char>(g_ascii_tolower(name[0])));
  guint keyval = gdk_keyval_from_name(name.c_str());
  if (rest.empty() || keyval == GDK_KEY_VoidSymbol || keyval == 0)
    return fail("unknown key \"" + std::string(rest) + "\" in accelerator \"" + std::string(text) + "\"");
  // Shift is carried in the modifiers, so the key itself is kept in lower case.
  key.keyval = gdk_keyval_to_lower(keyval);
  return key;
}

struct StandardSpec {
  const char* label;
  guint keyval;
  GdkModifierType mods;
  // Whether the desktop layer binds the key itself; the edit keys are the web view's own, so the
  // page still sees them (a script list's undo, text fields).
  bool bind;
};

// A keyval of 0 marks a command without a key. Where bind is false but a key is given, the menu
// shows the key without binding it.
StandardSpec spec_of(StandardItem item) {
  const auto ctrl = GDK_CONTROL_MASK;
  switch (item) {
    case StandardItem::About: return {"About", 0, GdkModifierType(0), false};
    case StandardItem::Quit: return {"Quit", GDK_KEY_q, ctrl, true};
    case StandardItem::Undo: return {"Undo", GDK_KEY_z, ctrl, false};
    case StandardItem::Redo: return {"Redo", GDK_KEY_z, GdkModifierType(ctrl | GDK_SHIFT_MASK), false};
    case StandardItem::Cut: return {"Cut", GDK_KEY_x, ctrl, false};
    case StandardItem::Copy: return {"Copy", GDK_KEY_c, ctrl, false};
    case StandardItem::Paste: return {"Paste", GDK_KEY_v, ctrl, false};
    case StandardItem::SelectAll: return {"Select All", GDK_KEY_a, ctrl, false};
    case StandardItem::Minimise: return {"Minimize", 0, GdkModifierType(0), false};
    case StandardItem::Maximise: return {"Maximize", 0, GdkModifierType(0), false};
    case StandardItem::CloseWindow: return {"Close Window", GDK_KEY_w, ctrl, true};
  }
  return {"", 0, GdkModifierType(0), false};
}

}  // namespace

// What the installed menu needs at run time. The signal handlers and accelerator closures hold
// bare pointers to the functions in actions, so each function has its own allocation, whose
// address stays put when the vector grows.
struct InstalledMenu {
  App* app = nullptr;
  // The window's label, looked up through the app at each use, so no window pointer is kept here.
  std::string bar_window;
  MenuActivation on_activate;
  // The widgets belong to the menu tree, not to this map. std::less<> lets activate_menu_item
  // search with a string_view without building a string.
  std::map<std::string, GtkWidget*, std::less<>> own_items;
  std::vector<std::unique_ptr<std::function<void()>>> actions;
};

Window* GtkBackend::menu_bar_window(App& app) const { return menu_ ? app.window(menu_->bar_window) : nullptr; }

namespace {

// The window a standard command acts on: the focused one, else the one with the bar.
Window* target_window(App& app) {
  for (Window* w : app.windows())
    if (w->focused()) return w;
  // Null when no window has the focus and no menu is installed, so callers check before acting.
  return gtk_backend(app).menu_bar_window(app);
}

void edit(App& app, const char* command) {
  if (Window* w = target_window(app)) webkit_web_view_execute_editing_command(view_of(*w), command);
}

// The returned function captures the app by reference and looks for its window only when it runs,
// so it follows the focus instead of staying with the window that was there at install time.
std::function<void()> standard_action(App& app, StandardItem item, std::string about_text) {
  switch (item) {
    case StandardItem::About:
      return [&app, about_text] {
        Window* parent = target_window(app);
        // The program's icon (set for every window at start) at the About box's size.
        GdkPixbuf* logo = nullptr;
        if (GList* icons = gtk_window_get_default_icon_list()) {
          logo = gdk_pixbuf_scale_simple(GDK_PIXBUF(icons->data), 128, 128, GDK_INTERP_BILINEAR);
          // Only the list is ours to free; the icons in it still belong to GTK. The scaled logo is
          // a new object, released once the dialog has taken its own reference.
          g_list_free(icons);
        }
        gtk_show_about_dialog(parent ? toplevel_of(*parent) : nullptr, "program-name", app.config().product_name.c_str(),
                              "version", app.config().version.c_str(), "title", about_text.c_str(), "logo", logo,
                              nullptr);
        if (logo) g_object_unref(logo);
      };
    case StandardItem::Quit: return [&app] { app.request_quit(); };
    case StandardItem::Undo: return [&app] { edit(app, WEBKIT_EDITING_COMMAND_UNDO); };
    case StandardItem::Redo: return [&app] { edit(app, WEBKIT_EDITING_COMMAND_REDO); };
    case StandardItem::Cut: return [&app] { edit(app, WEBKIT_EDITING_COMMAND_CUT); };
    case StandardItem::Copy: return [&app] { edit(app, WEBKIT_EDITING_COMMAND_COPY); };
    case StandardItem::Paste: return [&app] { edit(app, WEBKIT_EDITING_COMMAND_PASTE); };
    case StandardItem::SelectAll: return [&app] { edit(app, WEBKIT_EDITING_COMMAND_SELECT_ALL); };
    case StandardItem::Minimise:
      return [&app] {
        if (Window* w = target_window(app)) gtk_window_iconify(toplevel_of(*w));
      };
    case StandardItem::Maximise:
      return [&app] {
        // The same item maximises a window and restores it.
        if (Window* w = target_window(app)) w->maximize(!w->maximized());
      };
    case StandardItem::CloseWindow:
      return [&app] {
        if (Window* w = target_window(app)) w->request_close();
      };
  }
  return [] {};
}

// TRUE marks the key as handled, so it does not go on to the focused widget.
gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  ov::BoxedTask::run(data);
  return TRUE;
}

// Only draws the key beside the label; install_menu does the binding. That is how Undo can show
// Ctrl+Z while the key stays with the web view.
void show_accelerator(GtkWidget* item, Key key) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (key.keyval && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key.keyval, key.mods);
}

// Puts the bar above the web view; the view keeps its page.
void attach_bar(Window& main, GtkWidget* bar) {
  GtkWindow* top = toplevel_of(main);
  GtkWidget* view = GTK_WIDGET(view_of(main));
  // Removing the view drops the window's reference, which could be the last; this one keeps the
  // view alive until the box holds it.
  g_object_ref(view);
  // A GtkWindow holds a single child, so the view has to leave before the box can take its place.
  gtk_container_remove(GTK_CONTAINER(top), view);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(top), box);
  g_object_unref(view);
  gtk_widget_show_all(box);
}

}  // namespace

// Uses the same parser as install_menu, so an accelerator accepted here does not make the
// installation fail.
Status check_accelerator(std::string_view accelerator) {
  auto key = parse_accelerator(accelerator);
  if (!key) return fail(key.error());
  return done();
}

// Works once per backend. The windows are touched only after every entry has been built, so a bad
// accelerator leaves them as they were, and the partly built menu is discarded.
Status GtkBackend::install_menu(App& app, Window& bar_window, const MenuBar& model, MenuActivation on_activate) {
  if (menu_) return fail("the menu is already installed");
  Window* main = &bar_window;
  auto state = std::make_unique<InstalledMenu>();
  state->app = &app;
  state->bar_window = bar_window.label();
  state->on_activate = std::move(on_activate);
  InstalledMenu* s = state.get();

  GtkAccelGroup* accels = gtk_accel_group_new();
  GtkWidget* bar = gtk_menu_bar_new();
  // A new widget's reference is floating; sinking it makes the bar ours, so it can be released on
  // failure or after the box has taken it.
  g_object_ref_sink(bar);
  auto drop = [&] {
    g_object_unref(bar);
    g_object_unref(accels);
  };

  for (const Submenu& sub : model.submenus) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& e : sub.entries) {
      if (e.kind == MenuEntry::Kind::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      Key key;
      bool bind = false;
      std::string label;
      std::function<void()> action;
      if (e.kind == MenuEntry::Kind::Own) {
        if (!e.accelerator.empty()) {
          auto parsed = parse_accelerator(e.accelerator);
          if (!parsed) {
            // This submenu is not on the bar yet, so releasing the bar would not take it along.
            gtk_widget_destroy(menu);
            drop();
            return fail(parsed.error());
          }
          key = parsed.value();
          bind = true;
        }
        label = e.label;
        // The id is copied because the action outlives this call, while the model belongs to the
        // caller.
        action = [s, id = e.id] { s->on_activate(id); };
      } else {
        StandardSpec spec = spec_of(e.standard);
        key = {spec.keyval, spec.mods};
        bind = spec.bind;
        // An empty label falls back to the standard one. For About, the resulting label is also
        // the title of its dialog.
        label = e.label.empty() ? spec.label : e.label;
        action = standard_action(app, e.standard, label);
      }
      GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
      show_accelerator(item, key);
      auto held = std::make_unique<std::function<void()>>(std::move(action));
      g_signal_connect_swapped(item, "activate", G_CALLBACK(ov::BoxedTask::run), held.get());
      // Bound on the accelerator group rather than on the item, so a key works from every
      // window even while the bar's window is minimised.
      if (bind && key.keyval)
        gtk_accel_group_connect(accels, key.keyval, key.mods, GTK_ACCEL_VISIBLE,
                                g_cclosure_new(G_CALLBACK(on_accel), held.get(), nullptr));
      s->actions.push_back(std::move(held));
      // Only own entries can be found by id. If two share an id, the later one is found, though
      // both still work from the bar.
      if (e.kind == MenuEntry::Kind::Own) s->own_items[e.id] = item;
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // Where an open menu covered the page, the page is drawn again once the menu goes: the web
    // view paints only when its page changes, and would leave the menu's place blank.
    g_signal_connect(menu, "hide", G_CALLBACK(+[](GtkWidget*, gpointer view) { gtk_widget_queue_draw(GTK_WIDGET(view)); }),
                     view_of(*main));
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }

  attach_bar(*main, bar);
  // Each window takes its own reference on the group, so ours can go afterwards, as the bar's can
  // now that the box holds it.
  for (Window* w : app.windows()) gtk_window_add_accel_group(toplevel_of(*w), accels);
  g_object_unref(bar);
  g_object_unref(accels);
  // Releasing the state keeps its address, so the pointer captured by the own entries' actions
  // stays valid. A set menu_ also makes a second install fail.
  menu_ = state.release();
  return done();
}

Status GtkBackend::activate_menu_item(std::string_view id) {
  if (!menu_) return fail("no menu installed");
  auto it = menu_->own_items.find(id);
  if (it == menu_->own_items.end()) return fail("no menu item \"" + std::string(id) + "\"");
  // Emits the item's "activate" signal, so the action runs by the same path as a click.
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return done();
}

}  // namespace webhost
