/*
 * Pins the application menu as data, without opening a window. Each submenu is flattened to text
 * lines and compared with a full table, then ids and accelerators are checked on their own, and
 * finally the menu is compared with the shortcut list in app/shortcuts.json. A change to a label,
 * an order or an accelerator therefore has to be made in the menu, in the table here and, for
 * Session and Help, in that JSON file.
 */
#include "startup/app_menu.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using webhost::MenuEntry;
using Kind = MenuEntry::Kind;

// One line per entry: "own id|label|accelerator", "std N" or "---".
std::vector<std::string> lines(const webhost::Submenu& sub) {
  std::vector<std::string> out;
  for (const auto& e : sub.entries) {
    if (e.kind == Kind::Separator) out.push_back("---");
    else if (e.kind == Kind::Standard) out.push_back("std " + std::to_string(static_cast<int>(e.standard)));
    else out.push_back("own " + e.id + "|" + e.label + "|" + e.accelerator);
  }
  return out;
}

// Must give the same text as lines() does for a standard item, so the table below can name enum
// members instead of their numbers.
std::string std_line(webhost::StandardItem s) { return "std " + std::to_string(static_cast<int>(s)); }

TEST(AppMenu, SubmenusItemsIdsLabelsAndAcceleratorsInScreenOrder) {
  using webhost::StandardItem;
  auto bar = ov::app_menu();
  std::vector<std::string> titles;
  for (const auto& s : bar.submenus) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Orlavoce", "Edit", "Session", "Camera settings", "Window", "Help"}));
  // The loop below indexes bar.submenus by the table's size, so a shorter menu has to stop the
  // test here.
  ASSERT_EQ(bar.submenus.size(), 6u);

  const std::vector<std::vector<std::string>> expected = {
      {std_line(StandardItem::About), "---", "own account|Account\u2026|CmdOrCtrl+,", "---", std_line(StandardItem::Quit)},
      {std_line(StandardItem::Undo), std_line(StandardItem::Redo), "---", std_line(StandardItem::Cut),
       std_line(StandardItem::Copy), std_line(StandardItem::Paste), std_line(StandardItem::SelectAll)},
      {"own open-prompter|Open Prompter Window|CmdOrCtrl+Shift+P", "---",
       "own toggle|Start / Pause|CmdOrCtrl+Shift+Space", "own top|Jump to Top|CmdOrCtrl+Shift+Home",
       "own resync|Resync to Current Word|CmdOrCtrl+Shift+R", "---",
       "own nudge-fwd|Nudge Forward|CmdOrCtrl+Shift+Down", "own nudge-back|Nudge Back|CmdOrCtrl+Shift+Up", "---",
       "own keep-on-top|Keep Prompter Above Other Windows|"},
      {"own camera-settings|Camera controls\u2026|", "own camera-setup|Configure cameras\u2026|"},
      {std_line(StandardItem::Minimise), std_line(StandardItem::Maximise), "---", std_line(StandardItem::CloseWindow)},
      {"own guide|Orlavoce User Guide|", "---", "own setup|Run Setup Again\u2026|",
       "own shortcuts|Keyboard Shortcuts|CmdOrCtrl+/", "---", "own updates|Check for Updates\u2026|",
       "own logs|Export Diagnostics for Support\u2026|", "---", "own website|Orlavoce Website|",
       "own licenses|Third-Party Notices|"},
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines(bar.submenus[i]), expected[i]) << bar.submenus[i].title;
  EXPECT_EQ(bar.submenus[0].entries[0].label, "About Orlavoce");
}

// The 17 are 1 in Orlavoce, 7 in Session, 2 in Camera settings and 7 in Help. Comparing the plain
// count with the set's size is what reveals a repeated id.
TEST(AppMenu, SeventeenDistinctOwnIdsEachWithAValidAccelerator) {
  std::set<std::string> ids;
  int own = 0;
  for (const auto& sub : ov::app_menu().submenus)
    for (const auto& e : sub.entries) {
      if (e.kind != Kind::Own) continue;
      ++own;
      ids.insert(e.id);
      // An own entry may have no accelerator, and check_accelerator refuses an empty text, so
      // empty ones are skipped.
      if (!e.accelerator.empty()) {
        auto ok = webhost::check_accelerator(e.accelerator);
        EXPECT_TRUE(ok) << e.id << ": " << (ok ? "" : ok.error());
      }
      // Labels use the single ellipsis character, not three dots.
      EXPECT_EQ(e.label.find("..."), std::string::npos) << e.id;
    }
  EXPECT_EQ(own, 17);
  EXPECT_EQ(ids.size(), 17u);
}

TEST(AppMenu, AcceleratorSyntax) {
  struct Case {
    const char* text;
    bool ok;
  };
  // In "CmdOrCtrl++" the last plus is the key itself, while "CmdOrCtrl+" names no key and is
  // refused.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Space", true}, {"CmdOrCtrl+/", true},     {"CmdOrCtrl+,", true}, {"CmdOrCtrl+Shift+Home", true},
      {"CmdOrCtrl+Shift+Down", true},  {"CmdOrCtrl+Q", true},     {"Alt+F4", true},      {"CmdOrCtrl++", true},
      {"Hyper+Q", false},              {"CmdOrCtrl+Nowhere", false}, {"CmdOrCtrl+", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(webhost::check_accelerator(c.text)), c.ok) << c.text;
}

// The shortcut list the page shows must name the menu's own accelerators.
TEST(AppMenu, ShortcutListMenuRowsMatchTheAccelerators) {
  std::ifstream in(std::filesystem::path(OV_SOURCE_DIR) / "app" / "shortcuts.json");
  ASSERT_TRUE(in.good());
  auto table = nlohmann::json::parse(in);
  std::set<std::string> listed;
  for (const auto& row : table.at("shortcuts")) {
    if (row.at("where") != "menu") continue;
    std::string keys = row.at("keys").get<std::string>();
    ASSERT_EQ(keys.rfind("Mod+", 0), 0u) << keys;
    // Only the prefix differs between the two notations: "Mod+/" becomes "CmdOrCtrl+/".
    keys = "CmdOrCtrl+" + keys.substr(4);
    // "Mod+Shift+Down / Up" stands for two accelerators.
    if (auto slash = keys.find(" / "); slash != std::string::npos) {
      // From "CmdOrCtrl+Shift+Down / Up", first is "CmdOrCtrl+Shift+Down". The second is its text
      // up to and including the last plus, "CmdOrCtrl+Shift+", joined to "Up".
      std::string first = keys.substr(0, slash);
      listed.insert(first);
      listed.insert(first.substr(0, first.rfind('+') + 1) + keys.substr(slash + 3));
    } else {
      listed.insert(keys);
    }
  }
  std::set<std::string> menu;
  for (const auto& sub : ov::app_menu().submenus)
    if (sub.title == "Session" || sub.title == "Help")
      for (const auto& e : sub.entries)
        if (e.kind == Kind::Own && !e.accelerator.empty()) menu.insert(e.accelerator);
  // Equality works both ways: a row without a menu entry fails, and so does an accelerator missing
  // from the list. The Account accelerator lies outside the two submenus gathered, so a "menu" row
  // for it would fail too.
  EXPECT_EQ(listed, menu);
}

}  // namespace
