// A question put to the user in a native message dialog.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace webhost {

struct Question {
  std::string window;                // label of the window it belongs to; none when empty or absent
  std::string title;
  std::string message;
  std::string detail;                // secondary text; none when empty
  std::vector<std::string> buttons;  // left to right
  bool keep_above = false;           // stays above other applications' windows
  bool modal = false;                // blocks input to its window while open
  bool informational = false;        // a notice rather than a question (the icon differs)
};

// The index of the button chosen, or nullopt when the dialog was closed without one.
using Answer = std::function<void(std::optional<std::size_t> button)>;

// A save panel: where the user wants a file written.
struct SaveQuestion {
  std::string window;          // label of the window it belongs to; none when empty or absent
  std::string title;
  std::string suggested_name;  // file name offered in the name field
  std::string filter_name;     // one filter, e.g. "Text"
  std::string extension;       // its extension without the dot, e.g. "txt"
};

// The chosen path, or nullopt when the panel was cancelled or closed.
using SaveAnswer = std::function<void(std::optional<std::filesystem::path> path)>;

}  // namespace webhost
