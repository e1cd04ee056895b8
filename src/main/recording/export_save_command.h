// save_export: a file the workspace exports (a script as text, scripts as a ZIP, the library
// backup) saved where the user chooses in the native save dialog, by the same route as a take:
// a temporary file beside the chosen one, renamed onto it only when complete.
#pragma once

#include "commands/commands.h"
#include "webhost/dialog.h"

#include <map>
#include <string>

namespace ov {

// The dialog for a suggested name: its title and one filter follow the extension (".txt" a
// script, ".zip" scripts, ".json" a backup); it opens in the documents folder.
webhost::SaveChoice export_choice(const std::string& window, const std::map<std::string, std::string>& headers);

// Raw body: the file; header "x-filename": its suggested name (percent-encoded UTF-8). Answers
// the saved path, or null when the dialog was cancelled.
Outcome cmd_save_export(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
