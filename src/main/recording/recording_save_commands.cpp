/*
 * Answers the page's save commands, for a whole recording or for one that arrives in pieces. Each
 * command checks its input, borrows the dialog and file calls from the application state through
 * save_seams, runs the operation and turns its result into an answer. The stream commands share
 * one progress object, ctx.state.stream_save, which links a begin to the chunks and to the end or
 * abort that follow.
 */
#include "recording/recording_save_commands.h"

namespace ov {

ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files, const std::string& window,
                                                       const SuggestedName& suggested,
                                                       std::span<const unsigned char> body) {
  // Checked before the dialog opens, so the user is not asked to name a file that will not be
  // written.
  if (body.empty()) return ov::fail("the recording is empty, so there is nothing to save");
  return save_whole(dialog, files, choice_for(window, suggested), body);
}

ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files,
                                                       const webhost::SaveChoice& choice,
                                                       std::span<const unsigned char> body) {
  // Three outcomes are kept apart: a dialog that failed is an error, a cancelled one is a success
  // without a path, and only a chosen path leads to writing.
  auto chosen = dialog.choose(choice);
  if (!chosen) return ov::fail(chosen.error());
  if (!chosen.value()) return std::optional<std::string>();
  const std::filesystem::path target = *chosen.value();
  if (auto written = write_whole(files, target, body); !written) return ov::fail(written.error());
  // The answer is text for the page: path_text replaces bytes that are not UTF-8, so it may differ
  // from the real path and should not be used to open the file.
  return std::optional<std::string>(path_text(target));
}

ov::Result<SaveSeams> save_seams(AppState& state) {
  if (!state.save_dialog || !state.save_files) return ov::fail("saving files is not available yet");
  // Holds references to objects the state owns, so it must not outlive them; each command takes a
  // new one.
  return SaveSeams{*state.save_dialog, *state.save_files};
}

namespace {

// Maps an error to a failure, an absent path to a null answer and a path to its text, so that the
// page can tell cancelling from failing.
Outcome path_answer(const ov::Result<std::optional<std::string>>& r) {
  if (!r) return Outcome::failure(r.error());
  if (!r.value()) return Outcome::success(nullptr);
  return Outcome::success(*r.value());
}

}  // namespace

Outcome cmd_save_recording(const Invocation& inv, CommandContext& ctx) {
  // Refused before anything else, since the bytes to save are taken from the raw body.
  if (!inv.raw_payload) return Outcome::failure(kExpectedRaw);
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  return path_answer(save_whole(seams.value().dialog, seams.value().files, inv.window,
                                suggested_from_headers(inv.headers), inv.body));
}

Outcome cmd_save_stream_begin(const Invocation& inv, CommandContext& ctx) {
  std::string filename;
  auto filename_arg = read_text(inv, "filename");
  if (!filename_arg) return Outcome::failure(filename_arg.error());
  filename = std::move(filename_arg).value();
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  // Only the file name arrives here, not the video, so the suggestion comes from that argument
  // rather than from headers.
  return path_answer(stream_begin(ctx.state.stream_save, seams.value().dialog, seams.value().files, inv.window,
                                  suggested_from_filename(filename), ctx.state.take_journal_folder));
}

Outcome cmd_save_stream_chunk(const Invocation& inv, CommandContext& ctx) {
  if (!inv.raw_payload) return Outcome::failure(kExpectedRaw);
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  if (auto written = stream_chunk(ctx.state.stream_save, seams.value().files, inv.body); !written)
    return Outcome::failure(written.error());
  // A chunk has no path to report, so success is a plain null.
  return Outcome::success(nullptr);
}

Outcome cmd_save_stream_end(const Invocation&, CommandContext& ctx) {
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  return path_answer(stream_end(ctx.state.stream_save, seams.value().files));
}

Outcome cmd_save_stream_abort(const Invocation&, CommandContext& ctx) {
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  if (auto aborted = stream_abort(ctx.state.stream_save, seams.value().files); !aborted)
    return Outcome::failure(aborted.error());
  return Outcome::success(nullptr);
}

}  // namespace ov
