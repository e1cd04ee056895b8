// The update check against the update-feed double: a good release is staged; every hostile
// or broken offer is refused with its message and leaves the updates folder as it was (a good
// staged update included).
#include "lock_holder.h"
#include "updates/fetch.h"
#include "temp_folder.h"
#include "updates/signature.h"
#include "updates/staging.h"
#include "updates/updater.h"
#include "updates/version.h"
#include "update_feed_double.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ov::update::UpdateOutcome;
using Kind = ov::update::UpdateOutcome::Kind;

// One double serves the whole test process: it starts on first use and is never deleted. What one
// test publishes, breaks or logs is therefore still there for the next one until reset() is
// called.
ovtest::UpdateFeedDouble& feed() {
  static auto* f = new ovtest::UpdateFeedDouble();
  return *f;
}

// The running version is 1.5.15, which makes 1.5.16 the smallest ordinary step up in the tests
// below. The time limits are short so that the hang and stall cases end quickly; the 700 ms
// manifest limit is what the "within 1 second" message in the table reports. An entry may hold
// 65536 bytes, so the table's entry of 100 * 1024 = 102400 bytes is over the limit.
ov::update::UpdateSettings settings_for(const fs::path& folder) {
  ov::update::UpdateSettings st;
  st.endpoints = {feed().manifest_url()};
  st.pubkey = feed().pubkey();
  st.current_version = "1.5.15";
  st.folder = folder;
  st.user_agent = "Orlavoce-Desktop/1.5.15";
  st.fetch.connect = std::chrono::milliseconds(2000);
  st.fetch.manifest = std::chrono::milliseconds(700);
  st.fetch.stall = std::chrono::milliseconds(1000);
  st.extract.max_entry_bytes = 64 * 1024;
  return st;
}

// Every path under `root` (but the lock file) with its kind and content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A folder that was never created and one that is empty both give an empty map, so tests that
  // expect no change accept either.
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    // A check may leave its lock file behind, which does not count as a change. Only the one
    // directly under root is skipped.
    if (rel == "lock") continue;
    // symlink_status looks at the link itself. Plain status would follow it, and a link swapped
    // for a copy of its target would then look unchanged.
    auto st = it->symlink_status();
    if (fs::is_symlink(st)) out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st)) out[rel] = "dir";
    else out[rel] = "file:" + ovtest::TempFolder::read_at(it->path());
  }
  return out;
}

// Starts from a small well-formed package, a program folder with an executable in it, and appends
// the extra entries. A refusal can then be put down to the extras and not to a missing program.
json entries_with(std::initializer_list<json> extra) {
  json e = json::array({{{"name", "orlavoce/"}, {"type", "dir"}},
                        {{"name", "orlavoce/orlavoce"}, {"content", "#!/bin/sh\n"}, {"mode", 0755}}});
  for (const auto& x : extra) e.push_back(x);
  return e;
}

// Each test gets a new fixture object, hence its own temporary folder, while the feed double is
// shared and has to be reset. folder() names a path that the fixture does not create, so a test
// can also tell whether a check left anything there.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override { feed().reset(); }
  fs::path folder() const { return tmp_.path() / "updates"; }
  UpdateOutcome check() { return ov::update::check_and_stage_update(settings_for(folder())); }
  ovtest::TempFolder tmp_;
};

TEST_F(UpdateCheck, StagesAGoodSignedRelease) {
  for (bool prehashed : {true, false}) {
    // A separate folder for each signature form; in a shared one the second pass would find 1.5.16
    // already staged and download nothing.
    ovtest::TempFolder t;
    feed().reset();
    feed().publish({{"version", "1.5.16"}, {"prehashed", prehashed}});
    UpdateOutcome out = ov::update::check_and_stage_update(settings_for(t.path()));
    ASSERT_EQ(out.kind, Kind::Staged) << out.text;
    EXPECT_EQ(out.text, "1.5.16");
    EXPECT_EQ(ov::update::staged_version(t.path(), "1.5.15"), "1.5.16");
    // The answer depends on the running version: once 1.5.16 itself is running, the staged 1.5.16
    // is no longer newer and is not reported.
    EXPECT_EQ(ov::update::staged_version(t.path(), "1.5.16"), std::nullopt);
    auto staged = ov::update::read_staged(t.path());
    ASSERT_TRUE(staged);
    EXPECT_EQ(ovtest::TempFolder::read_at(staged->root / "VERSION"), "1.5.16\n");
    // A relative link that stays inside the package must come through unpacking as a link, with
    // its target text unchanged.
    EXPECT_EQ(fs::read_symlink(staged->root / "lib/current"), "../VERSION");
    struct stat st;
    ASSERT_EQ(stat((staged->root / "orlavoce").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits,
    // so an unwanted special bit would fail the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Only the staged release is left: no package, no stray folders.
    EXPECT_FALSE(fs::exists(staged->release / "package"));
    int releases = 0;
    // rfind with position 0 can match only at the start, so this adds 1 for each name that begins
    // with "release-".
    for (const auto& e : fs::directory_iterator(t.path())) releases += e.path().filename().string().rfind("release-", 0) == 0;
    EXPECT_EQ(releases, 1);
  }
  json log = feed().log();
  // The reset in the loop also cleared the log, so these two requests, manifest then package,
  // belong to the last pass alone.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/latest.json");
  EXPECT_EQ(log[0]["accept"], "application/json");
  EXPECT_EQ(log[0]["agent"], "Orlavoce-Desktop/1.5.15");
  EXPECT_EQ(log[1]["path"], "/pkg/orlavoce-1.5.16-linux-x86_64.tar.gz");
  EXPECT_EQ(log[1]["accept"], "application/octet-stream");
}

TEST_F(UpdateCheck, AnAlreadyStagedReleaseIsNotFetchedAgain) {
  feed().publish({{"version", "1.5.16"}});
  ASSERT_EQ(check().kind, Kind::Staged);
  // Taken between the two checks, so the comparison below shows that the second one rewrote
  // nothing. The request count shows the rest: the manifest is read again, but the package is not.
  auto before = snapshot(folder());
  UpdateOutcome again = check();
  EXPECT_EQ(again.kind, Kind::Staged);
  EXPECT_EQ(again.text, "1.5.16");
  EXPECT_EQ(snapshot(folder()), before);
  EXPECT_EQ(feed().log().size(), 3u);  // manifest, package, manifest
}

TEST_F(UpdateCheck, ANewerReleaseReplacesTheStagedOne) {
  feed().publish({{"version", "1.5.16"}});
  ASSERT_EQ(check().kind, Kind::Staged);
  // The path has to be saved now, because after the next check the staged record points at the new
  // release.
  auto old_release = ov::update::read_staged(folder())->release;
  feed().publish({{"version", "1.5.17"}});
  UpdateOutcome out = check();
  ASSERT_EQ(out.kind, Kind::Staged) << out.text;
  EXPECT_EQ(out.text, "1.5.17");
  EXPECT_FALSE(fs::exists(old_release));
  EXPECT_EQ(ovtest::TempFolder::read_at(ov::update::read_staged(folder())->root / "VERSION"), "1.5.17\n");
}

// One row of the table below. `release` changes what is built and signed, `faults` changes how the
// double serves it, and the remaining fields say how the check must answer.
struct Hostile {
  const char* what;
  json release;  // published as 1.5.17 unless it says otherwise
  json faults;
  Kind kind;
  const char* message;  // a part of the error; empty for up to date
  bool downloads;       // whether the package may be asked for
};

TEST_F(UpdateCheck, HostileAndBrokenOffersChangeNothing) {
  const json kDev = {{"name", "orlavoce/dev"}, {"type", "chardev"}, {"major", 1}, {"minor", 3}};
  // The rows with downloads false must be settled from the manifest and signature alone. In "climb
  // after descending" the second link looks harmless as text: orlavoce/up/../.. reduces to the top
  // of the package. But orlavoce/up already points to that top, so following it and then going up
  // twice ends two levels outside. A check that only tidies the path text would let it through.
  const Hostile cases[] = {
      {"package altered after signing", {{"tamper", "archive"}}, {}, Kind::Failed, ov::update::kBadSignature, true},
      {"signed by another key", {{"key", "other"}}, {}, Kind::Failed, ov::update::kWrongKey, false},
      {"trusted comment altered", {{"tamper", "comment"}}, {}, Kind::Failed, ov::update::kBadSignature, false},
      {"old package offered as new", {{"signedVersion", "1.5.14"}}, {}, Kind::Failed,
       "signed version (1.5.14) does not match the version offered (1.5.17)", false},
      {"signature names no version", {{"signedVersion", nullptr}}, {}, Kind::Failed, "does not name its version", false},
      {"the running version", {{"version", "1.5.15"}}, {}, Kind::UpToDate, "", false},
      {"an older version", {{"version", "1.4.0"}}, {}, Kind::UpToDate, "", false},
      {"a pre-release of the running version", {{"version", "1.5.15-beta.1"}}, {}, Kind::UpToDate, "", false},
      {"no package for this platform", {{"platform", "darwin-aarch64"}}, {}, Kind::Failed,
       "offers no package for linux-x86_64", false},
      {"download cut short", json::object(), {{"download", "truncate"}}, Kind::Failed, "cut short", true},
      {"download refused", json::object(), {{"download", 404}}, Kind::Failed, "Download request failed with status: 404", true},
      {"download stalls", json::object(), {{"download", "stall"}}, Kind::Failed, "stalled", true},
      {"signed but truncated package", {{"truncateSigned", true}}, {}, Kind::Failed, "could not be unpacked", true},
      {"path climbing out", {{"entries", entries_with({{{"name", "orlavoce/../../evil"}, {"content", "x"}}})}}, {},
       Kind::Failed, "\"orlavoce/../../evil\" would be written outside the update folder", true},
      {"absolute path", {{"entries", entries_with({{{"name", "/tmp/ov-update-evil"}, {"content", "x"}}})}}, {},
       Kind::Failed, "\"/tmp/ov-update-evil\" would be written outside", true},
      {"symlink leaving", {{"entries", entries_with({{{"name", "orlavoce/out"}, {"type", "symlink"}, {"target", "../../etc"}}})}},
       {}, Kind::Failed, "\"orlavoce/out\" is a link that leaves the update folder", true},
      {"absolute symlink", {{"entries", entries_with({{{"name", "orlavoce/pw"}, {"type", "symlink"}, {"target", "/etc/passwd"}}})}},
       {}, Kind::Failed, "is a link that leaves", true},
      {"climb after descending",
       {{"entries", entries_with({{{"name", "orlavoce/up"}, {"type", "symlink"}, {"target", ".."}},
                                  {{"name", "orlavoce/far"}, {"type", "symlink"}, {"target", "up/../.."}}})}},
       {}, Kind::Failed, "\"orlavoce/far\" is a link that leaves", true},
      {"entry under a link",
       {{"entries", entries_with({{{"name", "orlavoce/sub/"}, {"type", "dir"}},
                                  {{"name", "orlavoce/lnk"}, {"type", "symlink"}, {"target", "sub"}},
                                  {{"name", "orlavoce/lnk/x"}, {"content", "x"}}})}},
       {}, Kind::Failed, "\"orlavoce/lnk/x\" lies under a link", true},
      {"hard link leaving", {{"entries", entries_with({{{"name", "orlavoce/h"}, {"type", "hardlink"}, {"target", "../../etc/passwd"}}})}},
       {}, Kind::Failed, "\"orlavoce/h\" links to a file outside", true},
      {"device file", {{"entries", entries_with({kDev})}}, {}, Kind::Failed, "\"orlavoce/dev\" is a device", true},
      {"fifo", {{"entries", entries_with({{{"name", "orlavoce/pipe"}, {"type", "fifo"}}})}}, {}, Kind::Failed, "is a device, fifo", true},
      {"oversized entry", {{"entries", entries_with({{{"name", "orlavoce/big"}, {"size", 100 * 1024}}})}}, {}, Kind::Failed,
       "\"orlavoce/big\" is larger than allowed", true},
      {"no program", {{"entries", json::array({{{"name", "readme"}, {"content", "hi"}}})}}, {}, Kind::Failed,
       "holds no Orlavoce program", true},
      {"hung feed", json::object(), {{"manifest", "hang"}}, Kind::Failed, "did not answer within 1 second", false},
      {"feed error", json::object(), {{"manifest", 500}}, Kind::Failed, "answered with status 500", false},
      {"garbled manifest", json::object(), {{"manifest", "garbage"}}, Kind::Failed, "manifest is not valid", false},
  };
  // A good update is staged first: nothing below may replace or damage it.
  feed().publish({{"version", "1.5.16"}});
  ASSERT_EQ(check().kind, Kind::Staged);
  // The reference for every row: the folder with 1.5.16 staged, before the first bad offer.
  const auto good = snapshot(folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous row's faults and request log; without this a row could fail for its
    // neighbour's reason, or be charged with its download.
    feed().reset();
    json release = c.release;
    // 1.5.17 is newer than both the running 1.5.15 and the staged 1.5.16, so the check cannot stop
    // early as up to date or already staged and has to deal with the bad offer.
    if (!release.contains("version")) release["version"] = "1.5.17";
    feed().publish(release);
    feed().faults(c.faults);
    UpdateOutcome out = check();
    EXPECT_EQ(out.kind, c.kind) << out.text;
    // The text is compared only for failures, and by part, so the wording around it may change
    // without breaking the row.
    if (c.kind == Kind::Failed) {
      EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    }
    // Compares the whole tree, so a half-unpacked release folder left beside the good one fails
    // here as well as damage to the good one.
    EXPECT_EQ(snapshot(folder()), good);
    EXPECT_EQ(ov::update::staged_version(folder(), "1.5.15"), "1.5.16");
    bool downloaded = false;
    for (const auto& r : feed().log()) downloaded |= r["path"].get<std::string>().rfind("/pkg/", 0) == 0;
    // One-sided: a row with downloads true permits the request but does not demand it.
    if (!c.downloads) {
      EXPECT_FALSE(downloaded);
    }
    // The absolute path row aims outside the temporary folder, where the snapshot cannot see, so
    // its target is looked for directly.
    EXPECT_FALSE(fs::exists("/tmp/ov-update-evil"));
  }
  feed().reset();
}

TEST_F(UpdateCheck, HostileOffersLeaveAnEmptyFolderEmpty) {
  // orlavoce/../x would land at the top of the package, not outside it, and is still expected to
  // fail. Here nothing was staged beforehand, so a refusal has to leave no trace at all.
  feed().publish({{"version", "1.5.16"}, {"entries", entries_with({{{"name", "orlavoce/../x"}, {"content", "x"}}})}});
  UpdateOutcome out = check();
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_TRUE(snapshot(folder()).empty());
  EXPECT_EQ(ov::update::staged_version(folder(), "1.5.15"), std::nullopt);
}

TEST_F(UpdateCheck, ALockHeldByAnotherProcessRefusesTheCheck) {
  feed().publish({{"version", "1.5.16"}});
  // The fixture does not create this folder, and the other process needs it to exist to put its
  // lock file there.
  fs::create_directories(folder());
  ovtest::LockHolder other((folder() / "lock").string());
  ASSERT_TRUE(other.held());
  UpdateOutcome out = check();
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.text, ov::update::kLockBusy);
  EXPECT_TRUE(snapshot(folder()).empty());
  // The package was never asked for.
  for (const auto& r : feed().log()) EXPECT_EQ(r["path"], "/latest.json");
  other.release();
  // The same offer succeeds once the lock is free, so the lock was the reason for the refusal and
  // the refused check left nothing in the way.
  EXPECT_EQ(check().kind, Kind::Staged);
}

TEST_F(UpdateCheck, ConfigurationFailuresSayWhatIsMissing) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string pubkey;
    const char* message;
  };
  // FEED and GOOD are swapped in the loop for the double's manifest address and public key, which
  // are known only while it runs. The two address rows carry the good key, so the address is what
  // gets them refused.
  const Case cases[] = {
      {{}, "x", ov::update::kNoFeed},
      {{""}, "x", ov::update::kNoFeed},
      {{"FEED"}, "", ov::update::kNoKey},
      {{"FEED"}, "bm90IGEga2V5", "is not a valid public key"},
      {{"http://example.com/latest.json"}, "GOOD", "must use https"},
      {{"ftp://127.0.0.1/latest.json"}, "GOOD", "must use https"},
  };
  for (const auto& c : cases) {
    auto st = settings_for(folder());
    st.endpoints.clear();
    for (const auto& e : c.endpoints) st.endpoints.push_back(e == "FEED" ? feed().manifest_url() : e);
    st.pubkey = c.pubkey == "GOOD" ? feed().pubkey() : c.pubkey;
    UpdateOutcome out = ov::update::check_and_stage_update(st);
    EXPECT_EQ(out.kind, Kind::Failed);
    EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
  }
  // One look after the loop covers all the rows, since they share the folder: a bad configuration
  // must be reported before anything is staged.
  EXPECT_TRUE(snapshot(folder()).empty());
}

// Plain http is for a feed on this machine: only a loopback address, never a name that merely
// begins like one.
TEST(UpdateFeedAddress, HttpsAnywherePlainHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example/latest.json", true},
      {"http://127.0.0.1:8123/latest.json", true},
      {"http://127.4.5.6/latest.json", true},
      {"http://localhost:8123/latest.json", true},
      {"http://[::1]:8123/latest.json", true},
      {"http://127.example.com/latest.json", false},
      {"http://127.0.0.1.example.com/latest.json", false},
      {"http://localhost.example/latest.json", false},
      {"http://updates.example/latest.json", false},
      {"http://10.0.0.1/latest.json", false},
      {"ftp://127.0.0.1/latest.json", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(ov::update::feed_address_allowed(c.url)), c.allowed) << c.url;
}

TEST_F(UpdateCheck, EndpointsAreTriedInOrderWithTheirPlaceholders) {
  feed().publish({{"version", "1.5.16"}});
  auto st = settings_for(folder());
  // The first address serves no manifest, so the check must move on to the second. That one has
  // {{arch}} in percent-encoded form, as a URL library may write the braces, and it must be filled
  // in just like the plain {{current_version}}.
  st.endpoints = {feed().url() + "/nothing/{{target}}", feed().url() + "/latest.json?v={{current_version}}&a=%7B%7Barch%7D%7D"};
  UpdateOutcome out = ov::update::check_and_stage_update(st);
  ASSERT_EQ(out.kind, Kind::Staged) << out.text;
  json log = feed().log();
  // {{target}} became linux and the failed try is logged first, which also proves the order.
  EXPECT_EQ(log[0]["path"], "/nothing/linux");
  EXPECT_EQ(log[1]["path"], "/latest.json?v=1.5.15&a=x86_64");
}

TEST_F(UpdateCheck, ThePublicKeyIsTakenAsAFileOrItsKeyLine) {
  feed().publish({{"version", "1.5.16"}});
  auto st = settings_for(folder());
  // settings_for supplies the other accepted form of the key, which the rest of the tests use, so
  // only this one has to replace it.
  st.pubkey = feed().pubkey("goodLine");
  EXPECT_EQ(ov::update::check_and_stage_update(st).kind, Kind::Staged);
}

TEST(UpdateVersion, Precedence) {
  // Numbers compare as numbers, so 9 is below 10 and beta.2 below beta.11, though as text both
  // would be reversed. A pre-release is below its release, a numeric part is below a word (1
  // before a), and when one list of parts is the start of the other, the shorter is older.
  const std::pair<const char*, const char*> older_newer[] = {
      {"1.5.15", "1.5.16"}, {"1.5.9", "1.5.10"}, {"1.5.15", "1.6.0"}, {"1.9.9", "2.0.0"},
      {"1.5.16-beta.1", "1.5.16"}, {"1.5.16-alpha", "1.5.16-beta"}, {"1.5.16-beta.2", "1.5.16-beta.11"},
      {"1.5.16-1", "1.5.16-a"}, {"1.5.16-beta", "1.5.16-beta.1"},
  };
  for (auto [a, b] : older_newer) {
    auto va = ov::update::parse_version(a), vb = ov::update::parse_version(b);
    ASSERT_TRUE(va && vb) << a << " " << b;
    // Both directions are checked, so a comparison that returns the same sign whichever way round
    // it is called cannot pass.
    EXPECT_LT(ov::update::compare_versions(*va, *vb), 0) << a << " < " << b;
    EXPECT_GT(ov::update::compare_versions(*vb, *va), 0) << b << " > " << a;
  }
  // Build metadata after the plus sign does not take part in the ordering.
  EXPECT_EQ(ov::update::compare_versions(*ov::update::parse_version("1.5.16+build.7"), *ov::update::parse_version("1.5.16")), 0);
  // Parsing is strict: exactly three numbers, no leading zeros, no v in front, and nothing left
  // blank after a hyphen or plus.
  for (const char* bad : {"", "1.5", "1.5.x", "01.5.15", "1.5.15-", "1.5.15-01", "1.5.15+", "v1.5.15", "1.5.15.1"})
    EXPECT_FALSE(ov::update::parse_version(bad)) << bad;
}

}  // namespace
