// The Linux media-access backend's prompt, through the desktop layer's question seam.
#include "platform/media_access.h"

#include "main_loop_drain.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace {

// The backend puts the prompt on the main loop.
using ovtest::drain_main_loop;

using ov::platform::MediaKind;
using ov::platform::MediaStatus;

// A question and its answer callback share an index, so a test can inspect what was shown and
// press a button later.
struct AskedQuestions {
  std::vector<webhost::Question> asked;
  std::vector<webhost::Answer> answers;
};

TEST(MediaPrompt, TheChosenButtonIsRecordedAndAClosedPromptDecidesNothing) {
  auto dir = std::filesystem::temp_directory_path() / ("ov-media-prompt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "media-access.json";
  // Declared before the backend, whose callback refers to it, so it is destroyed after the
  // backend.
  AskedQuestions q;
  auto access = ov::platform::make_linux_media_access(
      file, [&q](const webhost::Question& question, webhost::Answer answer) {
        q.asked.push_back(question);
        q.answers.push_back(std::move(answer));
      });

  std::vector<bool> granted;
  // The request only queues the prompt; the question appears once the main loop is drained.
  access->request(MediaKind::audio, [&](bool g) { granted.push_back(g); });
  access->request(MediaKind::audio, [&](bool g) { granted.push_back(g); });  // joins the open prompt
  drain_main_loop();
  ASSERT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.asked[0].message, "\u201cOrlavoce\u201d would like to access the microphone.");
  EXPECT_EQ(q.asked[0].buttons, (std::vector<std::string>{"Don\u2019t Allow", "Allow"}));
  EXPECT_TRUE(q.asked[0].keep_above);
  // Answers are button positions: 0 is "Don't Allow" and 1 is "Allow". One press must answer both
  // joined requests.
  q.answers[0](1);  // "Allow"
  EXPECT_EQ(granted, (std::vector<bool>{true, true}));
  EXPECT_EQ(access->status(MediaKind::audio), static_cast<int>(MediaStatus::authorized));

  access->request(MediaKind::video, [&](bool g) { granted.push_back(g); });
  drain_main_loop();
  ASSERT_EQ(q.asked.size(), 2u);
  // No choice gives the caller false but leaves the status undecided, unlike button 0, which
  // records a denial. That difference is why the next video request shows a third question.
  q.answers[1](std::nullopt);  // closed without a choice
  EXPECT_EQ(granted.back(), false);
  EXPECT_EQ(access->status(MediaKind::video), static_cast<int>(MediaStatus::not_determined));

  access->request(MediaKind::video, [&](bool g) { granted.push_back(g); });
  drain_main_loop();
  ASSERT_EQ(q.asked.size(), 3u) << "an undecided kind is asked again";
  q.answers[2](0);  // "Don't Allow"
  EXPECT_EQ(granted.back(), false);
  EXPECT_EQ(access->status(MediaKind::video), static_cast<int>(MediaStatus::denied));
  std::filesystem::remove_all(dir);
}

}  // namespace
