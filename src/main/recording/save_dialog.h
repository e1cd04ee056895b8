// The save dialog as the recording saves see it, and the choice it is asked with.
#pragma once

#include "common/result.h"
#include "recording/save_names.h"
#include "webhost/dialog.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace webhost {
class App;
}

namespace ov {

inline constexpr const char* kVideoFilterName = "Video";
inline constexpr const char* kSaveRecordingTitle = "Save recording";
inline constexpr const char* kClosedChannel = "receiving on a closed channel";

// The save dialog as the commands see it: blocks the calling (worker) thread until the user
// answers. nullopt: cancelled.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual ov::Result<std::optional<std::filesystem::path>> choose(const webhost::SaveChoice& choice) = 0;
};

// The real dialog: shown on the main loop through the App, awaited on the calling thread.
std::unique_ptr<SaveDialog> make_app_save_dialog(webhost::App& app);

// The dialog a recording is saved through, suggesting `suggested` from `window`.
webhost::SaveChoice choice_for(const std::string& window, const SuggestedName& suggested);

}  // namespace ov
