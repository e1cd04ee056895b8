/*
 * Exercises the diagnostics log from a single line up to the exported text. A line starts in
 * diag_line, which checks the event, the field count, the field names and the values before it
 * writes JSON. append_log_line then puts it into a private file that is moved to a ".1" name once
 * it would grow past its size limit. Free text takes a separate path through record_probe into
 * probe.log, open only in probe mode, and the export does not include that file. Time is passed in
 * or comes from a clock that stands still, so timestamps and ages can be compared exactly.
 */
#include "build_config.h"
#include "diagnostics/diag_commands.h"
#include "diagnostics/diag_log.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using nlohmann::json;
using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kNow = system_clock::time_point(seconds(1800000000));

// Answers the same instant on every call, so functions that ask a WallClock for the time write a
// timestamp the tests can spell out in full.
class FixedClock : public ov::WallClock {
 public:
  explicit FixedClock(system_clock::time_point t) : t_(t) {}
  system_clock::time_point now() override { return t_; }

 private:
  system_clock::time_point t_;
};

// Folds both outcomes into one string, so a single comparison covers acceptance and refusal. An
// accepted line starts with "{" and a refused one with "refused: ", so neither can pass for the
// other.
std::string line_of(const char* event, const json& fields) {
  auto line = ov::diag_line(event, fields, kNow);
  return line ? line.value() : "refused: " + line.error();
}

mode_t mode_of(const std::filesystem::path& p) {
  // lstat does not follow links, so a link reports its own mode and not that of its target. The
  // structure starts zeroed because the expectation is not fatal: after a failed lstat the
  // function still returns, with mode 0.
  struct stat st{};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Sets the access and the modification time to the same instant, split into whole seconds and the
// remaining nanoseconds. The ASSERT inside ends only this helper on failure; the calling test runs
// on.
void set_mtime(const std::filesystem::path& p, system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  for (auto& ts : times) ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

TEST(DiagLine, EventNamesAreAllowListedExactly) {
  struct Case {
    const char* event;
    bool allowed;
  };
  // The match is exact: "Page" differs in case and "page " has a trailing space, and both are
  // refused although "page" is allowed. The empty name is refused too, and its error then ends
  // right after the colon and space.
  const Case cases[] = {
      {"launch", true}, {"page", true}, {"speech.api", true}, {"audio.context", true}, {"audio.resume", true},
      {"voice.socket", true}, {"voice.frames", true}, {"onboarding", true}, {"overlay.cam", true},
      {"cam.loopback", true}, {"csp.violation", true}, {"Page", false}, {"page ", false}, {"", false},
      {"transcript", false}, {"session-teardown", false},
  };
  for (const auto& c : cases) {
    auto line = ov::diag_line(c.event, json::object(), kNow);
    EXPECT_EQ(line.ok(), c.allowed) << c.event;
    if (!c.allowed) {
      EXPECT_EQ(line.error(), std::string("diagnostic event not allowed: ") + c.event);
    }
  }
  EXPECT_EQ(line_of("page", json::object()), R"({"e":"page","t":1800000000})");
}

TEST(DiagLine, KeysAreSortedWithEventAndTime) {
  json fields = {{"version", "1.5.15"}, {"probe", false}, {"microphone", "authorized"}, {"camera", "not-determined"}};
  // The event and the time are sorted in among the caller's fields, not put first: "camera" comes
  // before "e", and "t" stands between "probe" and "version".
  EXPECT_EQ(line_of("launch", fields),
            R"({"camera":"not-determined","e":"launch","microphone":"authorized","probe":false,"t":1800000000,"version":"1.5.15"})");
  // A time before 1970 is written as 0, not as a negative number.
  EXPECT_EQ(ov::diag_line("page", json::object(), system_clock::time_point(seconds(-5))).value(), R"({"e":"page","t":0})");
}

TEST(DiagLine, FieldCountAndNames) {
  const char* names[] = {"phase", "state", "rate", "host", "code", "reason", "sent", "kb", "recv", "speech",
                         "webkitSpeech", "origin", "secure"};
  json twelve = json::object(), thirteen = json::object();
  // Both objects use allowed names, so only the count decides: names 0 to 11 make the twelve that
  // pass, and the thirteenth tips the second object over.
  for (int i = 0; i < 13; ++i) {
    if (i < 12) twelve[names[i]] = 1;
    thirteen[names[i]] = 1;
  }
  EXPECT_TRUE(ov::diag_line("page", twelve, kNow));
  EXPECT_EQ(ov::diag_line("page", thirteen, kNow).error(), "too many diagnostic fields");
  // "e" and "t" are refused as field names because the line uses those keys itself for the event
  // and the time. "Phase" shows that case counts here as well, since "phase" is allowed.
  for (const char* bad : {"e", "t", "label", "transcript", "url", "Phase", "deviceId"})
    EXPECT_EQ(line_of("page", {{bad, 1}}), std::string("refused: diagnostic field not allowed: ") + bad);
  // Too many fields is checked before the names.
  json many = json::object();
  for (int i = 0; i < 13; ++i) many["x" + std::to_string(i)] = 1;
  EXPECT_EQ(line_of("page", many), "refused: too many diagnostic fields");
}

TEST(DiagLine, NumbersKeepThreeDecimals) {
  struct Case {
    json value;
    const char* written;  // nullptr: refused with `error`
    const char* error;
  };
  // Rounding is to the nearest thousandth with halves going away from zero, so 0.0005 becomes
  // 0.001 and -0.0005 becomes -0.001. A negative value that rounds to nothing loses its sign:
  // -0.0004 is written as 0. Whole results carry no decimal point. At the top of the range, 1e306
  // times 1000 would be 1e309, more than a double can hold, and it is refused, while 1e300 still
  // passes.
  const Case cases[] = {
      {0.12345, "0.123", nullptr},
      {2.5, "2.5", nullptr},
      {-0.0004, "0", nullptr},
      {0.0004, "0", nullptr},
      {2.0004, "2", nullptr},
      {7.0, "7", nullptr},
      {0.0005, "0.001", nullptr},
      {-0.0005, "-0.001", nullptr},
      {48000, "48000", nullptr},
      {-3, "-3", nullptr},
      {1e300, "1e+300", nullptr},
      {1e306, nullptr, "bad number"},
  };
  for (const auto& c : cases) {
    std::string got = line_of("audio.context", {{"rate", c.value}});
    if (c.written)
      EXPECT_EQ(got, std::string(R"({"e":"audio.context","rate":)") + c.written + R"(,"t":1800000000})") << c.value;
    else
      EXPECT_EQ(got, std::string("refused: ") + c.error) << c.value;
  }
  // Non-finite numbers never arrive as JSON, but the rule holds for values built natively.
  EXPECT_EQ(line_of("page", {{"rate", std::numeric_limits<double>::infinity()}}), "refused: non-finite diagnostic number");
}

TEST(DiagLine, ValueKinds) {
  // Null is a value of its own and is written as null; it neither drops the field nor refuses the
  // line. The empty string below passes in the same way.
  EXPECT_EQ(line_of("page", {{"ok", true}, {"code", nullptr}}), R"({"code":null,"e":"page","ok":true,"t":1800000000})");
  EXPECT_EQ(line_of("page", {{"kind", ""}}), R"({"e":"page","kind":"","t":1800000000})");
  // Arrays and objects are refused even when empty, so the log line stays flat. The message
  // differs from the one for a string of the wrong shape, which says "is not a short token".
  EXPECT_EQ(line_of("page", {{"kind", json::array()}}), "refused: diagnostic value for kind must be a number, bool or short token");
  EXPECT_EQ(line_of("page", {{"kind", json::object()}}), "refused: diagnostic value for kind must be a number, bool or short token");
}

// The two sides of the length limit: 64 characters pass and 65 are refused. They are named objects
// because the tables below keep only c_str() pointers, which need the strings to stay alive.
const std::string kLongest(64, 'a');
const std::string kTooLong(65, 'a');

// What legitimate callers send, each in the field it goes in.
TEST(DiagValue, HarmlessTokensPass) {
  struct Case {
    const char* field;
    const char* value;
  };
  const Case cases[] = {
      {"state", "suspended"}, {"state", "not-determined"}, {"version", "1.5.15"}, {"errorName", "NotAllowedError"},
      {"kind", "script-src-elem"}, {"action", "step-shown"}, {"phase", "opening"}, {"candidate", "srflx"},
      {"name", "mic_level"}, {"host", "127.0.0.1:47811"}, {"host", "relay.orlavoce.app"}, {"host", "invalid"},
      {"host", "localhost"}, {"origin", "ovapp://localhost"}, {"origin", "http://127.0.0.1:5173"},
      {"origin", "null"}, {"kind", kLongest.c_str()},
  };
  for (const auto& c : cases) EXPECT_TRUE(ov::diag_text_allowed(c.field, c.value)) << c.field << "=" << c.value;
}

// Would-be leaks: none of them may stand in any string field.
TEST(DiagValue, LabelsAddressesPathsAndScriptWordsAreRefused) {
  const char* leaks[] = {
      // e-mail addresses
      "ana@example.com", "ana.lima@example.com", "mailto:ana@example.com",
      // paths
      "/home/ana/Scripts/keynote.txt", "~/keynote.txt", "C:\\Users\\ana\\keynote.docx", "file:///home/ana/x.txt",
      "Scripts/keynote.txt", "/tmp",
      // device names
      "USB Camera (046d:0825)", "FaceTime HD Camera", "HD Pro Webcam C920", "Built-in Audio Analog Stereo",
      "(046d:0825)", "046d:0825", "0bda:5689", "Ana's AirPods",
      // URLs
      "https://h/p", "https://relay.orlavoce.app/listen?token=abc", "ws://127.0.0.1:47811/listen",
      "wss://relay.example/listen?keyterms=budget", "http://h:80/", "https://h?q=1", "https://user:pw@h",
      // script words
      "Good evening everyone", "thank you for coming", "welcome back", "caf\u00e9", "na\u00efve",
      "Hello, world", "\"quoted\"", "it's", "line\nbreak", "tab\there",
      // too long
      kTooLong.c_str(),
  };
  const char* fields[] = {"state", "kind", "name", "reason", "errorName", "host", "origin", "action"};
  for (const char* leak : leaks)
    for (const char* field : fields) {
      // The check and the line builder are tested together, so a builder that skipped the check
      // would show up. The expected error names the field but not the value, which keeps the
      // refused text out of the message.
      EXPECT_FALSE(ov::diag_text_allowed(field, leak)) << field << "=" << leak;
      EXPECT_EQ(line_of("page", {{field, leak}}),
                std::string("refused: diagnostic value for ") + field + " is not a short token")
          << field << "=" << leak;
    }
}

TEST(DiagValue, HostAndOriginShapes) {
  struct Case {
    const char* field;
    const char* value;
    bool ok;
  };
  // A host needs a dot unless it is a special name such as localhost: "a.b" passes and "relay"
  // does not. Ports go up to 65535 here, and one with a leading zero is refused, so "a.b:0825"
  // fails. An origin needs a scheme that does not start with a digit and a host after "://", and
  // it may carry a port.
  const Case cases[] = {
      {"host", "a.b", true},     {"host", "a..b", false},        {"host", ".a", false},
      {"host", "relay", false},  {"host", "0bda:5689", false},   {"host", "a.b:0825", false},
      {"host", "localhost:9", true}, {"host", "a.b:65535", true},
      {"host", "a.", false},      {"host", "a:123456", false},    {"host", "a:", false},
      {"host", ":80", false},     {"host", "a:8x", false},        {"host", "a:1:2", false},
      {"host", "[::1]:47811", false}, {"origin", "ovapp://", false}, {"origin", "://h", false},
      {"origin", "1x://h", false}, {"origin", "h", false},         {"origin", "https://h.example:443", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::diag_text_allowed(c.field, c.value), c.ok) << c.field << "=" << c.value;
}

TEST(LogAppender, CreatesAPrivateFolderAndFile) {
  ovtest::TempFolder tmp;
  // With the umask cleared, the modes checked below can come only from the appender itself; a
  // folder made with default permissions would show up as 0777. The umask belongs to the whole
  // process, so it is put back after the call.
  mode_t old = umask(0);
  auto folder = tmp.path() / "state" / "net.kelvara.desktop" / "logs";
  ASSERT_TRUE(ov::append_log_line(folder, "diagnostics.jsonl", "one"));
  umask(old);
  EXPECT_EQ(mode_of(folder), 0700u);
  // The parent did not exist either, so folders created on the way to the log folder must be
  // private as well, not just the last one.
  EXPECT_EQ(mode_of(folder.parent_path()), 0700u);
  EXPECT_EQ(mode_of(folder / "diagnostics.jsonl"), 0600u);
  EXPECT_EQ(tmp.read("state/net.kelvara.desktop/logs/diagnostics.jsonl"), "one\n");
  ASSERT_TRUE(ov::append_log_line(folder, "diagnostics.jsonl", "two"));
  EXPECT_EQ(tmp.read("state/net.kelvara.desktop/logs/diagnostics.jsonl"), "one\ntwo\n");
}

TEST(LogAppender, NarrowsWhatAnOlderBuildLeftOpen) {
  ovtest::TempFolder tmp;
  auto folder = tmp.path() / "logs";
  std::filesystem::create_directory(folder);
  // chmod sets the wide modes explicitly, because the modes given at creation depend on the umask.
  // Appending must then narrow both the folder and the file that already exist, not only ones it
  // creates.
  chmod(folder.c_str(), 0755);
  tmp.write("logs/probe.log", "old\n");
  chmod((folder / "probe.log").c_str(), 0644);
  ASSERT_TRUE(ov::append_log_line(folder, "probe.log", "new"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "probe.log"), 0600u);
}

TEST(LogAppender, RefusesALinkInTheFilesPlace) {
  ovtest::TempFolder tmp;
  auto folder = tmp.path() / "logs";
  std::filesystem::create_directory(folder);
  tmp.write("elsewhere", "");
  std::filesystem::create_symlink(tmp.path() / "elsewhere", folder / "diagnostics.jsonl");
  // The append must fail at opening and not write through the link; the target staying empty shows
  // that nothing reached it.
  auto appended = ov::append_log_line(folder, "diagnostics.jsonl", "x");
  ASSERT_FALSE(appended);
  EXPECT_NE(appended.error().find("cannot open"), std::string::npos) << appended.error();
  EXPECT_EQ(tmp.read("elsewhere"), "");
}

TEST(LogAppender, RotatesAtTheThreshold) {
  struct Case {
    std::size_t line_bytes;
    bool rotates;
  };
  // The newline counts towards the size. 262100 + 43 + 1 is 262144 and still fits, while a line
  // one byte longer makes 262145 and rotates first.
  const Case cases[] = {{43, false}, {44, true}};
  for (const auto& c : cases) {
    ovtest::TempFolder tmp;
    tmp.write("diagnostics.jsonl", std::string(262100, 'x'));
    tmp.write("diagnostics.jsonl.1", "older generation\n");
    std::string line(c.line_bytes, 'y');
    ASSERT_TRUE(ov::append_log_line(tmp.path(), "diagnostics.jsonl", line));
    if (c.rotates) {
      // After a rotation the new line stands alone in a new file, and the full file has replaced
      // the earlier ".1". Only one older generation is kept, so the "older generation" text is
      // gone.
      EXPECT_EQ(tmp.read("diagnostics.jsonl"), line + "\n");
      EXPECT_EQ(tmp.read("diagnostics.jsonl.1").size(), 262100u);
    } else {
      EXPECT_EQ(tmp.read("diagnostics.jsonl").size(), 262100u + c.line_bytes + 1);
      EXPECT_EQ(tmp.read("diagnostics.jsonl.1"), "older generation\n");
    }
  }
}

TEST(LogAppender, TheFolderStaysBounded) {
  ovtest::TempFolder tmp;
  FixedClock clock(kNow);
  json fields = {{"phase", "open"}, {"host", "127.0.0.1:47811"}};
  // One such line takes 76 bytes with its newline, so 3449 of them fit in 262144 bytes. 20000
  // events write about 1.5 MB and rotate five times, yet the folder must hold less than two full
  // files at the end.
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(ov::record_diag_event(tmp.path(), "voice.socket", fields, clock));
  std::uintmax_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) total += entry.file_size();
  EXPECT_LT(total, 2 * ov::kLogRotateBytes);
  EXPECT_TRUE(tmp.has("diagnostics.jsonl.1"));
}

TEST(LogAppender, AFailedRotationDropsTheLine) {
  ovtest::TempFolder tmp;
  // 262140 bytes plus ten characters and a newline make 262151, past the limit of 262144, so this
  // append has to rotate first. When that fails, the call reports an error and leaves the current
  // file at its old size; it does not let the file grow past the limit.
  tmp.write("diagnostics.jsonl", std::string(262140, 'x'));
  // A folder in the ".1" place cannot be replaced by the rename.
  std::filesystem::create_directory(tmp.path() / "diagnostics.jsonl.1");
  tmp.write("diagnostics.jsonl.1/keep", "k");
  ASSERT_FALSE(ov::append_log_line(tmp.path(), "diagnostics.jsonl", "0123456789"));
  EXPECT_EQ(tmp.read("diagnostics.jsonl").size(), 262140u);
}

TEST(LogRetention, FourteenDaysExactlyStays) {
  ovtest::TempFolder tmp;
  struct Case {
    const char* name;
    system_clock::time_point modified;
    bool stays;
  };
  // The limit is inclusive: a file aged exactly kLogRetention stays and one a second older goes. A
  // modification time in the future counts as recent. other.txt stays at ten times the limit
  // because tidying touches only the log's own names.
  const Case cases[] = {
      {"probe.log.1", kNow - ov::kLogRetention, true},
      {"probe.log", kNow - ov::kLogRetention - seconds(1), false},
      {"diagnostics.jsonl", kNow - seconds(60), true},
      {"diagnostics.jsonl.1", kNow + seconds(3600), true},
      {"other.txt", kNow - ov::kLogRetention * 10, true},
  };
  for (const auto& c : cases) {
    tmp.write(c.name, "x\n");
    // The time has to be set after the write, since writing would renew it.
    set_mtime(tmp.path() / c.name, c.modified);
  }
  tmp.write("diagnostics.log", "legacy");
  ov::tidy_log_folder(tmp.path(), kNow);
  for (const auto& c : cases) EXPECT_EQ(tmp.has(c.name), c.stays) << c.name;
  EXPECT_FALSE(tmp.has("diagnostics.log"));
  // A missing folder is no error.
  ov::tidy_log_folder(tmp.path() / "missing", kNow);
}

TEST(ProbeMode, FromTheArguments) {
  struct Case {
    std::vector<std::string> args;
    bool on;
  };
  // An argument turns probe mode on when it ends in "-probe", even without leading dashes as in
  // "x-probe", or when it is exactly "--onboarding". Case counts, a "=value" tail does not match,
  // and the argument may stand anywhere in the list.
  const Case cases[] = {
      {{}, false},
      {{"--menu-probe"}, true},
      {{"-probe"}, true},
      {{"--no-auth", "x-probe"}, true},
      {{"--onboarding"}, true},
      {{"--Onboarding"}, false},
      {{"--onboarding=yes"}, false},
      {{"--onboarding-email=a@b.c"}, false},
      {{"--menu-PROBE"}, false},
      {{"--probe-menu"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::probe_mode(c.args), c.on) << (c.args.empty() ? "" : c.args[0]);
}

TEST(ProbeLog, CountsEachIllFormedPartAsOneCharacter) {
  struct Case {
    std::string text;
    std::size_t chars;
    std::string expected;
  };
  const std::string stray(5000, '\x80');
  const Case cases[] = {
      {"h\u00e9llo", 2, "h\u00e9"},
      {"\u20ac\u20ac", 1, "\u20ac"},
      {"\x80\x80\x80\x80", 3, "\x80\x80\x80"},  // stray continuation bytes: one character each
      {"\u00e9\xA9x", 1, "\u00e9"},           // a stray byte does not ride on the character before it
      {"\xE2\x82x", 1, "\xE2\x82"},          // a cut-off sequence is one character
      {"\xE9t\xE9", 2, "\xE9t"},              // Latin-1 bytes are one each
      {"\xF0\x9F\x98\x80!", 1, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::first_chars(c.text, c.chars), c.expected) << c.text.size() << " bytes";
  // 5000 stray bytes are 5000 characters, so the cut at 2000 characters leaves exactly 2000 bytes
  // after the timestamp and its space.
  EXPECT_EQ(ov::probe_line(stray, kNow).size(), std::string("1800000000 ").size() + 2000);
}

TEST(ProbeLog, CutsByCharactersAndOnlyInProbeMode) {
  ovtest::TempFolder tmp;
  FixedClock clock(kNow);
  std::vector<std::string> on = {"--menu-probe"};
  ASSERT_TRUE(ov::record_probe(tmp.path(), on, std::string(5000, 'a'), clock));
  EXPECT_EQ(tmp.read("probe.log"), "1800000000 " + std::string(2000, 'a') + "\n");
  EXPECT_EQ(mode_of(tmp.path() / "probe.log"), 0600u);

  std::string wide;
  // 2001 characters of two bytes each: the cut drops one character and leaves 4000 bytes, which
  // shows that the limit of 2000 does not count bytes.
  for (int i = 0; i < 2001; ++i) wide += "\u00e9";
  EXPECT_EQ(ov::probe_line(wide, kNow).size(), std::string("1800000000 ").size() + 4000);
  EXPECT_EQ(ov::probe_line("two\nlines", kNow), "1800000000 two\nlines");
  // A time before 1970 leaves the timestamp empty here, unlike diag_line, which writes 0.
  EXPECT_EQ(ov::probe_line("x", system_clock::time_point(seconds(-1))), " x");

  ovtest::TempFolder off;
  // "--onboarding=1" is not the exact flag, so the text is refused before a probe.log comes into
  // being.
  auto refused = ov::record_probe(off.path(), {"--onboarding=1"}, "hello", clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "free-text diagnostics are only recorded in probe mode");
  EXPECT_FALSE(off.has("probe.log"));
}

TEST(DiagnosticsExport, HeaderThenOlderThenCurrent) {
  ovtest::TempFolder tmp;
  EXPECT_EQ(ov::diagnostics_export_text(tmp.path(), kNow),
            "# " OV_PRODUCT_NAME " " OV_VERSION " diagnostics export, 1800000000 (unix seconds), linux x86_64\n");
  // The rotated file goes first, so the export reads from oldest to newest: t 1 before t 2.
  // probe.log is present but must not appear, as its free text has not passed the checks that
  // diagnostic lines go through.
  tmp.write("diagnostics.jsonl", "{\"e\":\"page\",\"t\":2}\n");
  tmp.write("diagnostics.jsonl.1", "{\"e\":\"page\",\"t\":1}\n");
  tmp.write("probe.log", "1 free text\n");
  EXPECT_EQ(ov::diagnostics_export_text(tmp.path(), kNow),
            "# " OV_PRODUCT_NAME " " OV_VERSION " diagnostics export, 1800000000 (unix seconds), linux x86_64\n"
            "{\"e\":\"page\",\"t\":1}\n{\"e\":\"page\",\"t\":2}\n");
}

TEST(SignupProbeAccount, FromTheEnvironmentOnlyWhileArmed) {
  // Cleared first, so that values from the surrounding environment cannot decide the result.
  unsetenv("KV_SIGNUP_PROBE_EMAIL");
  unsetenv("KV_SIGNUP_PROBE_PASSWORD");
  EXPECT_EQ(ov::signup_probe_account({"--signup-probe"}).error(),
            "Set KV_SIGNUP_PROBE_EMAIL and KV_SIGNUP_PROBE_PASSWORD for the sign-up probe.");
  setenv("KV_SIGNUP_PROBE_EMAIL", "probe@example.test", 1);
  setenv("KV_SIGNUP_PROBE_PASSWORD", "amber-river-k7", 1);
  EXPECT_EQ(ov::signup_probe_account({"--signup-probe"}).value(),
            (json{{"email", "probe@example.test"}, {"password", "amber-river-k7"}}));
  // Both variables are still set here, so the arguments alone cause the refusal: another probe
  // flag does not arm this one, and neither does the flag with a value attached.
  EXPECT_EQ(ov::signup_probe_account({"--menu-probe"}).error(), "the sign-up probe is not running");
  EXPECT_FALSE(ov::signup_probe_account({"--signup-probe=probe@example.test"}));
  unsetenv("KV_SIGNUP_PROBE_EMAIL");
  unsetenv("KV_SIGNUP_PROBE_PASSWORD");
}

}  // namespace
