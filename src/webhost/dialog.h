// A question put to the user in a native message dialog.
#pragma once

#include "common/result.h"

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


}  // namespace webhost

namespace webhost {

// The user folder a save dialog opens in (else the home folder), never the folder the program
// happened to start in.
enum class SaveFolder { Videos, Documents };

// A native save dialog: where to write a file the program is about to save.
struct SaveChoice {
  std::string window;                   // label of the window it belongs to; none when empty
  std::string title;
  std::string suggested_name;           // the file name offered; may be empty
  std::string filter_name;              // the one filter's name; no filter when empty
  std::vector<std::string> extensions;  // the filter's extensions, without the dot
  SaveFolder folder = SaveFolder::Videos;  // where the dialog opens
};

// The chosen file's path, nullopt when the user cancelled, or why no path could be had (a
// location that is not a local file).
using SaveChosen = std::function<void(Result<std::optional<std::filesystem::path>> chosen)>;

}  // namespace webhost
