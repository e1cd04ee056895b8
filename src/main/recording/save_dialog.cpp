/*
 * Lets a worker thread ask for a save path as if by a plain call. The request is passed to the
 * main loop, while the caller waits on a future that the dialog's callback fulfils.
 */
#include "recording/save_dialog.h"

#include "webhost/app.h"
#include "webhost/task_pool.h"

#include <future>
#include <mutex>

namespace ov {

webhost::SaveChoice choice_for(const std::string& window, const SuggestedName& suggested) {
  return {window, kSaveRecordingTitle, suggested.name, kVideoFilterName, {suggested.extension}};
}

namespace {

class AppSaveDialog : public SaveDialog {
 public:
  explicit AppSaveDialog(webhost::App& app) : app_(app) {}

  ov::Result<std::optional<std::filesystem::path>> choose(const webhost::SaveChoice& choice) override {
    using Answer = ov::Result<std::optional<std::filesystem::path>>;
    // Answers the waiting thread exactly once: with the dialog's answer, or, when the dialog
    // went away without one, with the closed-channel error.
    struct Reply {
      std::promise<Answer> promise;
      std::once_flag once;
      void give(Answer a) {
        // A promise throws if it is set twice, and the Guard's destructor calls this even after a
        // real answer; call_once turns that second call into nothing.
        std::call_once(once, [&] { promise.set_value(std::move(a)); });
      }
    };
    struct Guard {
      std::shared_ptr<Reply> reply;
      ~Guard() { reply->give(ov::fail(kClosedChannel)); }
    };
    auto reply = std::make_shared<Reply>();
    auto answered = reply->promise.get_future();
    auto guard = std::make_shared<Guard>();
    guard->reply = reply;
    webhost::run_on_main([&app = app_, choice, guard] {
      app.choose_save_path(choice, [guard](Answer a) { guard->reply->give(std::move(a)); });
    });
    // Drops this thread's share, leaving the callbacks as owners. If they are destroyed
    // unanswered, the Guard's destructor ends the wait below; with this share kept, the wait could
    // last forever.
    guard.reset();
    return answered.get();
  }

 private:
  webhost::App& app_;
};

}  // namespace

std::unique_ptr<SaveDialog> make_app_save_dialog(webhost::App& app) { return std::make_unique<AppSaveDialog>(app); }

}  // namespace ov
