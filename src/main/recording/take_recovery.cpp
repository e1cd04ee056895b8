/*
 * Puts leftover takes in place at start-up and tells the user how each one ended. The notes are
 * listed on the calling thread, the parts are moved on the blocking pool, and the log lines and
 * notices follow on the main loop. The notes and then the report are moved from stage to stage, so
 * the stages share only `app`, which must outlive them.
 */
#include "recording/take_recovery.h"

#include "build_config.h"
#include "diagnostics/diag_log.h"
#include "recording/recording_save_commands.h"
#include "webhost/app.h"
#include "webhost/task_pool.h"
#include "commands/window_labels.h"

namespace ov {

std::string recovered_take_text(const RecoveredTake& take) {
  std::string text = OV_PRODUCT_NAME " stopped while a take was being recorded. What was recorded is saved as " +
                     path_text(take.saved_as) + ".";
  if (take.saved_as != take.chosen)
    text += " (" + path_text(take.chosen.filename()) + " was already taken, so the name says it was recovered.)";
  return text;
}

void recover_takes_at_start(webhost::App& app, const std::filesystem::path& folder) {
  if (folder.empty()) return;
  // Listed here and not inside the posted job: a take started in the meantime would have a note of
  // its own, and the job would move a part that is still being written.
  auto notes = take_notes(folder);
  if (notes.empty()) return;
  app.blocking().post([&app, notes = std::move(notes)] {
    TakeRecovery report = recover_interrupted_takes(notes);
    webhost::run_on_main([&app, report = std::move(report)] {
      for (const RecoveredTake& take : report.recovered) {
        (void)record_diag_event(app.log_dir(), "recording.recovered",
                                {{"kb", static_cast<double>(take.bytes / 1024)},
                                 {"name", take.saved_as == take.chosen ? "chosen" : "recovered"}});
        webhost::Question q;
        q.window = kMainLabel;
        q.title = kTakeRecoveredTitle;
        q.message = kTakeRecoveredTitle;
        q.detail = recovered_take_text(take);
        q.buttons = {"OK"};
        q.informational = true;
        // The single button leaves nothing to decide, so the answer is ignored.
        app.ask(q, [](std::optional<std::size_t>) {});
      }
      for (const std::string& why : report.failures) {
        (void)record_diag_event(app.log_dir(), "recording.recovered", {{"ok", false}});
        webhost::Question q;
        q.window = kMainLabel;
        q.title = kTakeNotRecoveredTitle;
        q.message = kTakeNotRecoveredTitle;
        q.detail = why + ". " OV_PRODUCT_NAME " will try again at its next start.";
        q.buttons = {"OK"};
        q.informational = true;
        app.ask(q, [](std::optional<std::size_t>) {});
      }
    });
  });
}

}  // namespace ov
