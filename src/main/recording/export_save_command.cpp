/*
 * Saves a file sent by the page under a name the user picks. The request headers give the
 * suggested name, its extension selects the dialog's wording, and save_whole then asks the user
 * and writes the body.
 */
#include "recording/export_save_command.h"

#include "common/text.h"
#include "recording/recording_save_commands.h"

namespace ov {
namespace {

struct ExportKind {
  const char* extension;
  const char* title;
  const char* filter;
};

constexpr ExportKind kKinds[] = {
    {"txt", "Export Script", "Text"},
    {"zip", "Export Scripts", "ZIP archive"},
    {"json", "Back Up Library", "Library backup"},
};

}  // namespace

webhost::SaveChoice export_choice(const std::string& window, const std::map<std::string, std::string>& headers) {
  SuggestedName suggested = suggested_from_headers(headers);
  // These values remain when no row matches: a name without an extension and with no known type
  // yields "webm", so the title stays "Export" with no filter.
  webhost::SaveChoice choice{window, "Export", suggested.name, "", {}, webhost::SaveFolder::Documents};
  std::string ext = text::ascii_lower(suggested.extension);
  for (const ExportKind& k : kKinds) {
    if (ext != k.extension) continue;
    choice.title = k.title;
    choice.filter_name = k.filter;
    choice.extensions = {k.extension};
  }
  return choice;
}

Outcome cmd_save_export(const Invocation& inv, CommandContext& ctx) {
  if (!inv.raw_payload) return Outcome::failure(kExpectedRaw);
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  // This overload takes a ready choice and, unlike the recording one, does not refuse an empty
  // body.
  auto saved = save_whole(seams.value().dialog, seams.value().files, export_choice(inv.window, inv.headers), inv.body);
  if (!saved) return Outcome::failure(saved.error());
  if (!saved.value()) return Outcome::success(nullptr);
  return Outcome::success(*saved.value());
}

}  // namespace ov
