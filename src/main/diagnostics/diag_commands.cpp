/*
 * Answers the diagnostics commands and records the launch event. Events and probe lines are
 * appended to files in the app's log folder; the export reads the event files back, puts a header
 * before them and writes the result where the user chooses. The export blocks its worker while the
 * main loop shows two dialogs in turn, so it must not run on the main thread.
 */
#include "diagnostics/diag_commands.h"

#include "commands/app_commands.h"
#include "build_config.h"
#include "files/file_replace.h"
#include "media/media_permission.h"
#include "webhost/app.h"
#include "webhost/task_pool.h"
#include "commands/window_labels.h"
#include "common/text.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>

namespace ov {
namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

// The size test has to come first: with a shorter s the subtraction would wrap to a huge offset
// and substr would throw.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  // An empty file inserts nothing and sets the fail bit of s, which is not looked at; the result
  // is then empty text, not nullopt.
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

// Waits on the blocking pool for an answer the main loop hands over; a dropped answer is none.
template <typename T>
ov::Result<std::optional<T>> wait_on_blocking(webhost::App& app, std::shared_future<std::optional<T>> answer) {
  // The posted task shares ownership of this promise and passes on what the answer brings, a value
  // or an exception. The caller still blocks in result.get(), so a call from the main thread would
  // stop the very loop that has to show the dialog.
  auto waited = std::make_shared<std::promise<std::optional<T>>>();
  auto result = waited->get_future();
  app.blocking().post([answer, waited] {
    try {
      waited->set_value(answer.get());
    } catch (const std::future_error&) {
      waited->set_value(std::nullopt);
    } catch (...) {
      waited->set_exception(std::current_exception());
    }
  });
  try {
    // An exception stored by the task is thrown again here and becomes an ordinary error, so
    // callers have only a Result to check.
    return result.get();
  } catch (const std::exception& e) {
    return ov::fail(e.what());
  }
}

}  // namespace

// The test is on the ending, so "--signup-probe" turns probe mode on as well.
bool probe_mode(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (ends_with(a, "-probe") || a == "--onboarding") return true;
  return false;
}

std::string_view first_chars(std::string_view text, std::size_t chars) {
  return ov::text::utf8_first_characters(text, chars);
}

std::string probe_line(std::string_view msg, std::chrono::system_clock::time_point now) {
  return unix_seconds_text(now) + " " + std::string(first_chars(msg, kProbeMessageChars));
}

ov::Status record_probe(const std::filesystem::path& folder, const std::vector<std::string>& args,
                             std::string_view msg, WallClock& clock) {
  // Refusing first means that outside probe mode the message reaches neither standard output nor
  // the file.
  if (!probe_mode(args)) return ov::fail("free-text diagnostics are only recorded in probe mode");
  // Standard output gets the whole message, while the file gets a shortened one. It is printed
  // before the append, so it appears even when the file cannot be written.
  write_stdout_line("[probe] " + std::string(msg));
  return append_log_line(folder, kProbeFile, probe_line(msg, clock.now()));
}

std::string diagnostics_export_text(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
  std::string text = "# " OV_PRODUCT_NAME " " OV_VERSION " diagnostics export, " + unix_seconds_text(now) +
                     " (unix seconds), linux " + kArch + "\n";
  // Rotation renames the current file to ".1", so reading ".1" first keeps the older lines ahead
  // of the newer. A file that cannot be read is passed over, and the export may be the header
  // alone.
  for (const char* name : {"diagnostics.jsonl.1", "diagnostics.jsonl"})
    if (auto bytes = read_whole(folder / name)) text += *bytes;
  return text;
}

void tidy_logs_and_record_launch(webhost::App& app, const AppState& state) {
  std::filesystem::path folder = app.log_dir();
  // Tidying has to come first: appending the launch event renews the modification time of
  // diagnostics.jsonl, and an outdated file would then no longer count as old.
  tidy_log_folder(folder, system_wall_clock().now());
  // These names must be in the allowed list of diag_log.cpp and the texts must be short tokens.
  // One refused value drops the whole launch event, and nothing reports it because the result is
  // discarded.
  nlohmann::json fields = {{"version", OV_VERSION},
                           {"probe", probe_mode(state.launch_args)},
                           {"microphone", installed_media_status(state.media, "audio")},
                           {"camera", installed_media_status(state.media, "video")}};
  (void)record_diag_event(folder, "launch", fields);
}

ov::Result<nlohmann::json> signup_probe_account(const std::vector<std::string>& args) {
  bool armed = false;
  // Needs the exact argument, unlike probe_mode, which accepts any "-probe" ending.
  for (const auto& a : args) armed = armed || a == "--signup-probe";
  if (!armed) return ov::fail("the sign-up probe is not running");
  const char* email = std::getenv("KV_SIGNUP_PROBE_EMAIL");
  const char* password = std::getenv("KV_SIGNUP_PROBE_PASSWORD");
  // An unset variable and an empty one are treated alike; the null tests must precede the
  // dereferences.
  if (!email || !*email || !password || !*password)
    return ov::fail("Set KV_SIGNUP_PROBE_EMAIL and KV_SIGNUP_PROBE_PASSWORD for the sign-up probe.");
  return nlohmann::json{{"email", email}, {"password", password}};
}

Outcome cmd_diag_event(const Invocation& inv, CommandContext& ctx) {
  std::string event;
  auto event_arg = read_text(inv, "event");
  if (!event_arg) return Outcome::failure(event_arg.error());
  event = std::move(event_arg).value();
  // The stored object is used in place, which is sound because inv outlives this call. The key is
  // required, but an empty map is accepted and records an event with no fields.
  auto fields_arg = lookup_arg(inv, "fields");
  if (!fields_arg) return Outcome::failure(fields_arg.error());
  const nlohmann::json* fields = fields_arg.value();
  if (!fields->is_object()) return Outcome::failure(invalid_args("fields", inv.command, wrong_kind(*fields, "a map")));
  if (auto recorded = record_diag_event(ctx.app.log_dir(), event, *fields); !recorded)
    return Outcome::failure(recorded.error());
  return Outcome::success();
}

Outcome cmd_kv_diag(const Invocation& inv, CommandContext& ctx) {
  std::string msg;
  auto msg_arg = read_text(inv, "msg");
  if (!msg_arg) return Outcome::failure(msg_arg.error());
  msg = std::move(msg_arg).value();
  if (auto recorded = record_probe(ctx.app.log_dir(), ctx.state.launch_args, msg); !recorded)
    return Outcome::failure(recorded.error());
  return Outcome::success();
}

// A task: the dialogs are shown on the main loop; this worker only waits for their answers.
Outcome cmd_export_diagnostics(const Invocation&, CommandContext& ctx) {
  webhost::App& app = ctx.app;
  // Shared ownership lets the callback, which runs later on the main loop, use the promise. It may
  // be fulfilled only once, as a second set_value throws.
  auto consent = std::make_shared<std::promise<std::optional<std::size_t>>>();
  std::shared_future<std::optional<std::size_t>> consent_answer = consent->get_future().share();
  webhost::run_on_main([&app, consent] {
    webhost::Question q;
    q.window = kMainLabel;
    q.title = "Export diagnostics for support?";
    q.message =
        "The export is a text file of technical events from the last 14 days: app version, permission states, "
        "connection and error codes, audio and frame counts. It contains no scripts, transcripts or recognised "
        "speech, no recordings, no passwords or keys, and no camera credentials.";
    q.detail = "Nothing is sent. You choose where to save the file and whether to share it.";
    // The order matters: the answer is the button's index, and the check after the wait takes 1 to
    // mean Export.
    q.buttons = {"Cancel", "Export\u2026"};
    q.modal = true;
    app.ask(q, [consent](std::optional<std::size_t> button) { consent->set_value(button); });
  });
  auto agreed = wait_on_blocking(app, consent_answer);
  if (!agreed) return Outcome::failure(agreed.error());
  // Cancel (index 0) and an empty answer both end here as success with null, so the page sees a
  // declined export as a normal end and not as an error.
  if (agreed.value() != std::optional<std::size_t>(1)) return Outcome::success(nullptr);

  using Chosen = ov::Result<std::optional<std::filesystem::path>>;
  // The answer has three layers, unwrapped in this order after the wait: the outer optional tells
  // whether an answer came, the Result whether choosing failed, and the inner optional whether a
  // path was picked.
  auto where = std::make_shared<std::promise<std::optional<Chosen>>>();
  std::shared_future<std::optional<Chosen>> where_answer = where->get_future().share();
  webhost::run_on_main([&app, where] {
    webhost::SaveChoice choice;
    choice.window = kMainLabel;
    choice.title = "Export diagnostics";
    choice.suggested_name = "orlavoce-diagnostics.txt";
    choice.filter_name = "Text";
    choice.extensions = {"txt"};
    choice.folder = webhost::SaveFolder::Documents;
    app.choose_save_path(choice, [where](Chosen chosen) { where->set_value(std::move(chosen)); });
  });
  auto answered = wait_on_blocking(app, where_answer);
  if (!answered) return Outcome::failure(answered.error());
  if (!answered.value()) return Outcome::success(nullptr);
  Chosen path = std::move(*answered.value());
  if (!path) return Outcome::failure(path.error());
  if (!path.value()) return Outcome::success(nullptr);

  // Gathered only after the path is known, so the header's time and the events include what was
  // recorded while the dialogs were open.
  std::string text = diagnostics_export_text(app.log_dir(), system_wall_clock().now());
  if (auto written = replace_file(*path.value(), text, false); !written) return Outcome::failure(written.error());
  return Outcome::success(path.value()->string());
}

Outcome cmd_probe_signup_account(const Invocation&, CommandContext& ctx) {
  auto account = signup_probe_account(ctx.state.launch_args);
  if (!account) return Outcome::failure(account.error());
  return Outcome::success(account.value());
}

}  // namespace ov
