// The media-access record on disk: only a small regular file is read, reading and writing
// happen off the calling (main) thread, and a choice that cannot be written is told to the user.
#include "platform/media_access.h"

#include "main_loop_drain.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using ovtest::drain_main_loop;

using ov::platform::MediaKind;
using ov::platform::MediaStatus;

const std::string kAuthorized = R"({"audio":"authorized","video":"denied"})";

TEST(MediaRecordFile, OnlyASmallRegularFileIsRead) {
  ovtest::TempFolder dir;
  dir.write("real.json", kAuthorized);
  auto just_fits = kAuthorized.substr(0, kAuthorized.size() - 1) +
                   std::string(ov::platform::kMaxMediaRecordBytes - kAuthorized.size(), ' ') + "}";
  dir.write("fits.json", just_fits);
  // Still a valid record, but past the bound: not read at all.
  dir.write("large.json", just_fits + " ");
  auto fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.json");
  std::filesystem::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
  std::filesystem::create_directory(dir.path() / "folder.json");

  struct Case {
    const char* name;
    bool read;
  } cases[] = {
      {"real.json", true},   {"fits.json", true},  {"link.json", true},    {"large.json", false},
      {"fifo.json", false},  {"zero.json", false}, {"folder.json", false}, {"missing.json", false},
  };
  for (const auto& c : cases) {
    auto record = ov::platform::read_media_record(dir.path() / c.name);
    if (c.read) {
      EXPECT_EQ(record[MediaKind::audio], MediaStatus::authorized) << c.name;
      EXPECT_EQ(record[MediaKind::video], MediaStatus::denied) << c.name;
    } else {
      EXPECT_TRUE(record.empty()) << c.name;
    }
  }
}

// File work queued by the backend, run when the test says.
struct HeldJobs {
  std::vector<std::function<void()>> jobs;
  ov::platform::RunBlocking runner() {
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  void run_all() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.erase(jobs.begin());
      job();
    }
  }
};

TEST(MediaRecordFile, ReadAndWrittenOnlyThroughTheBlockingRunner) {
  ovtest::TempFolder dir;
  auto file = dir.path() / "media-access.json";
  dir.write("media-access.json", R"({"video":"authorized"})");
  HeldJobs held;
  std::vector<webhost::Answer> answers;
  auto access = ov::platform::make_linux_media_access(
      file, [&](const webhost::Question&, webhost::Answer a) { answers.push_back(std::move(a)); }, held.runner());
  // Nothing read on this thread: until the queued read runs, nothing is decided.
  ASSERT_EQ(held.jobs.size(), 1u);
  EXPECT_EQ(access->status(MediaKind::video), static_cast<int>(MediaStatus::not_determined));
  held.run_all();
  EXPECT_EQ(access->status(MediaKind::video), static_cast<int>(MediaStatus::authorized));

  std::vector<bool> granted;
  access->request(MediaKind::audio, [&](bool g) { granted.push_back(g); });
  drain_main_loop();
  ASSERT_EQ(answers.size(), 1u);
  answers[0](1);  // "Allow"
  // The choice holds at once; the file is written by the queued job, not here.
  EXPECT_EQ(granted, std::vector<bool>{true});
  EXPECT_EQ(access->status(MediaKind::audio), static_cast<int>(MediaStatus::authorized));
  EXPECT_EQ(ovtest::TempFolder::read_at(file), R"({"video":"authorized"})");
  ASSERT_EQ(held.jobs.size(), 1u);
  held.run_all();
  auto back = ov::platform::read_media_record(file);
  EXPECT_EQ(back[MediaKind::audio], MediaStatus::authorized);
  EXPECT_EQ(back[MediaKind::video], MediaStatus::authorized);
}

TEST(MediaRecordFile, AChoiceThatCannotBeWrittenHoldsForTheSessionAndTheUserIsTold) {
  ovtest::TempFolder dir;
  dir.write("not-a-folder", "x");
  auto file = dir.path() / "not-a-folder" / "media-access.json";
  std::vector<webhost::Question> asked;
  std::vector<webhost::Answer> answers;
  auto access = ov::platform::make_linux_media_access(file, [&](const webhost::Question& q, webhost::Answer a) {
    asked.push_back(q);
    answers.push_back(std::move(a));
  });
  std::optional<bool> granted;
  access->request(MediaKind::audio, [&](bool g) { granted = g; });
  drain_main_loop();
  ASSERT_EQ(asked.size(), 1u);
  answers[0](1);  // "Allow"
  drain_main_loop();
  EXPECT_EQ(granted, true);
  EXPECT_EQ(access->status(MediaKind::audio), static_cast<int>(MediaStatus::authorized));
  ASSERT_EQ(asked.size(), 2u) << "the failed write is told";
  EXPECT_EQ(asked[1].message, "Orlavoce could not save your choice for the microphone.");
  EXPECT_NE(asked[1].detail.find("you will be asked again next time"), std::string::npos) << asked[1].detail;
  EXPECT_NE(asked[1].detail.find("Not a directory"), std::string::npos) << asked[1].detail;
  EXPECT_EQ(asked[1].buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(asked[1].informational);
  // Within the session the choice is not asked again.
  std::optional<bool> again;
  access->request(MediaKind::audio, [&](bool g) { again = g; });
  drain_main_loop();
  EXPECT_EQ(again, true);
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
