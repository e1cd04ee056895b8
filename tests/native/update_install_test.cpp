// Installing a staged update at launch: only over an installed copy of the program (never a
// build folder), the old folder kept until the new one is in place, the staged record then
// cleared; a lock held by another copy leaves everything as it was.
#include "lock_holder.h"
#include "temp_folder.h"
#include "updates/staging.h"
#include "updates/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ovtest::TempFolder;

// Stages `version` by hand, as a finished check leaves it.
void stage(const fs::path& updates, const std::string& version) {
  fs::create_directories(updates);
  auto release = ov::update::new_release_folder(updates);
  // An ASSERT in a helper returns from the helper only; the calling test is marked failed but
  // carries on.
  ASSERT_TRUE(release);
  fs::path root = release.value() / "files" / "orlavoce";
  fs::create_directories(root);
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the release is committed. The "new" text, against "old" in the installed copy, later
  // shows which program is in place.
  std::ofstream(root / "orlavoce") << "new " << version;
  std::ofstream(root / "VERSION") << version;
  // Comes last, so that the record never names a release whose files are not there yet.
  ASSERT_TRUE(ov::update::commit_staged(updates, version, release.value(), root));
}

// The marker file is the one difference between an installed copy and a build folder here. The
// running version is not stored in the folder; tests pass it to install_staged_update.
fs::path installed_copy(const fs::path& at, bool marked) {
  fs::path dir = at / "opt" / "orlavoce";
  fs::create_directories(dir);
  std::ofstream(dir / "orlavoce") << "old";
  if (marked) std::ofstream(dir / ov::update::kInstallMarker) << "";
  return dir;
}

TEST(UpdateInstall, ReplacesAnInstalledCopyAndClearsTheStagedRecord) {
  TempFolder t;
  fs::path updates = t.path() / "updates";
  stage(updates, "1.5.16");
  fs::path app = installed_copy(t.path(), true);
  auto done = ov::update::install_staged_update(updates, "1.5.15", app);
  EXPECT_EQ(done.message, "[updater] installed 1.5.16");
  ASSERT_TRUE(done.program);
  EXPECT_EQ(*done.program, app / "orlavoce");
  EXPECT_EQ(TempFolder::read_at(app / "orlavoce"), "new 1.5.16");
  // The staged release made by stage() has no marker, so the install must put one in the new
  // folder. Without it the next update would take this copy for a build folder and refuse.
  EXPECT_TRUE(fs::exists(app / ov::update::kInstallMarker));
  EXPECT_EQ(ov::update::staged_version(updates, "1.5.15"), std::nullopt);
  // Nothing is left beside the program folder, nor in the updates folder but its lock.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(app.parent_path())) beside.push_back(e.path().filename());
  // An old program folder kept aside during the swap and not removed would show up here as a
  // second name.
  EXPECT_EQ(beside, std::vector<std::string>{"orlavoce"});
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(updates)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"lock"});
}

TEST(UpdateInstall, ABuildFolderIsNeverReplaced) {
  TempFolder t;
  fs::path updates = t.path() / "updates";
  stage(updates, "1.5.16");
  fs::path build = installed_copy(t.path(), false);
  auto done = ov::update::install_staged_update(updates, "1.5.15", build);
  EXPECT_FALSE(done.program);
  EXPECT_NE(done.message.find("1.5.16 is staged"), std::string::npos) << done.message;
  EXPECT_NE(done.message.find("build folder"), std::string::npos) << done.message;
  EXPECT_EQ(TempFolder::read_at(build / "orlavoce"), "old");
  // The refusal keeps the staged release, unlike the case of a version that is not newer.
  EXPECT_EQ(ov::update::staged_version(updates, "1.5.15"), "1.5.16");
}

TEST(UpdateInstall, AStagedVersionNotNewerIsDroppedWithoutInstalling) {
  // Covers both sides of "not newer": the same version as the staged one, and a later one.
  for (const char* running : {"1.5.16", "1.6.0"}) {
    TempFolder t;
    fs::path updates = t.path() / "updates";
    stage(updates, "1.5.16");
    fs::path app = installed_copy(t.path(), true);
    auto done = ov::update::install_staged_update(updates, running, app);
    EXPECT_FALSE(done.program);
    EXPECT_EQ(done.message, "");
    EXPECT_EQ(TempFolder::read_at(app / "orlavoce"), "old");
    // Dropping the record spares later launches from weighing the same stale release again.
    EXPECT_FALSE(ov::update::read_staged(updates));
  }
}

TEST(UpdateInstall, NothingStagedSaysNothing) {
  TempFolder t;
  fs::path app = installed_copy(t.path(), true);
  auto done = ov::update::install_staged_update(t.path() / "updates", "1.5.15", app);
  EXPECT_FALSE(done.program);
  EXPECT_EQ(done.message, "");
  // A launch with nothing to install must not even create the updates folder, for instance to hold
  // a lock.
  EXPECT_FALSE(fs::exists(t.path() / "updates"));
}

TEST(UpdateInstall, ALaunchDuringAnotherCopysStagingChangesNothing) {
  TempFolder t;
  fs::path updates = t.path() / "updates";
  stage(updates, "1.5.16");
  fs::path app = installed_copy(t.path(), true);
  // Taken after stage(), so the staged release is complete and the lock is the one thing in the
  // way.
  ovtest::LockHolder other((updates / "lock").string());
  ASSERT_TRUE(other.held());
  auto done = ov::update::install_staged_update(updates, "1.5.15", app);
  EXPECT_FALSE(done.program);
  EXPECT_NE(done.message.find("another copy"), std::string::npos) << done.message;
  EXPECT_EQ(TempFolder::read_at(app / "orlavoce"), "old");
  EXPECT_EQ(ov::update::staged_version(updates, "1.5.15"), "1.5.16");
  other.release();
  // The identical call installs once the lock is gone, so the refused launch left both the staged
  // release and the program usable.
  EXPECT_TRUE(ov::update::install_staged_update(updates, "1.5.15", app).program);
}

}  // namespace
