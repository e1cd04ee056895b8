// The built-in camera-service launcher against stand-in runtimes (shell scripts).
#include "camera_runtime.h"
#include "cameras/service/builtin_service.h"
#include "eventually.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using ov::cameras::BuiltinCameraService;
using ov::cameras::launch_builtin_service;
using ov::cameras::stop_builtin_service;
using ovtest::CameraRuntime;
using namespace std::chrono_literals;

const char* kNotReady =
    "The bundled camera service did not become ready. Your existing camera settings were preserved.";

// A shell line that prints a full readiness record. Nothing these scripts run listens on that
// port, so a launch succeeds on the record alone. The token sits inside single quotes in the shell
// and must hold none itself.
std::string ready_line(const std::string& token = "t") {
  return "echo '{\"address\":\"http://127.0.0.1:9\",\"token\":\"" + token + "\"}'\n";
}

// Empty text turns into 0, for which process_alive is false, so a check that a process is gone
// needs the pid written first: before the ready line, or awaited with wait_for_work.
pid_t work_pid(const CameraRuntime& rt, const std::string& name) { return std::atoi(rt.read_work(name).c_str()); }

TEST(BuiltinServiceLaunch, TakesTheFirstReadinessRecordAfterLogLines) {
  // A log line, a record whose token is a number and a JSON array are passed over; the first
  // object with both members as strings wins, and its other members are kept. exec cat then holds
  // the service open until its input closes.
  CameraRuntime rt(
      "echo starting up\n"
      "echo '{\"token\":1,\"address\":\"http://127.0.0.1:1\"}'\n"
      "echo '[1,2]'\n"
      "echo '{\"address\":\"http://127.0.0.1:8088\",\"token\":\"tok\",\"sony\":{\"v\":2},\"extra\":true}'\n"
      "echo '{\"address\":\"http://127.0.0.1:1\",\"token\":\"later\"}'\n"
      "exec cat >/dev/null\n");
  BuiltinCameraService state;
  auto record = launch_builtin_service(state, rt.env());
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record.value()["token"], "tok");
  EXPECT_EQ(record.value()["address"], "http://127.0.0.1:8088");
  EXPECT_EQ(record.value()["sony"]["v"], 2);
  EXPECT_EQ(record.value()["extra"], true);
  stop_builtin_service(state, rt.env());
}

// Three million bytes are far more than a pipe holds by default, so the script reaches the drained
// file only if the launcher goes on reading after it took the record. The doubled backslashes
// leave the octal escapes to printf, which writes bytes that are not valid UTF-8 before and after.
TEST(BuiltinServiceLaunch, ALineThatIsNotUtf8IsSkippedAndTheOutputKeepsDraining) {
  CameraRuntime rt(
      "printf '\\377\\376 not text\\n'\n" + ready_line() +
      "head -c 3000000 /dev/zero | tr '\\000' 'a'\n"
      "echo\n"
      "printf '\\377 again\\n'\n"
      "echo drained > \"$WORK/drained\"\n"
      "exec cat >/dev/null\n");
  BuiltinCameraService state;
  auto record = launch_builtin_service(state, rt.env());
  ASSERT_TRUE(record) << record.error();
  // Writing megabytes after the readiness line neither blocks nor breaks the service's pipe.
  ASSERT_TRUE(rt.wait_for_work("drained"));
  auto pid = ov::cameras::running_pid(state);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(ovtest::process_alive(*pid));
  EXPECT_TRUE(ov::cameras::running_readiness(state));
  stop_builtin_service(state, rt.env());
}

TEST(BuiltinServiceLaunch, ALineLongerThanTheLimitIsSkipped) {
  // The padded line is a complete record, so its length of over 9000 is the only reason to pass it
  // over.
  std::string pad(9000, 'x');
  CameraRuntime rt("echo '{\"address\":\"http://127.0.0.1:1\",\"token\":\"long\",\"pad\":\"" + pad + "\"}'\n" +
                   ready_line("short") + "exec cat >/dev/null\n");
  BuiltinCameraService state;
  auto record = launch_builtin_service(state, rt.env());
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record.value()["token"], "short");
  stop_builtin_service(state, rt.env());
}

TEST(ReadinessLines, TheLimitIsCountedWithoutTheLineEnding) {
  struct Case {
    std::size_t length;
    const char* ending;
    bool accepted;
  };
  // 8192 bytes with CRLF and 8193 with LF both make 8194 on the pipe, yet the first is accepted
  // and the second is not, so the ending cannot be part of the count.
  const Case cases[] = {{8192, "\n", true}, {8192, "\r\n", true}, {8193, "\n", false}, {8193, "\r\n", false}};
  for (const auto& c : cases) {
    std::string head = "{\"address\":\"http://127.0.0.1:1\",\"token\":\"t\",\"pad\":\"";
    std::string line = head + std::string(c.length - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(line.size(), c.length);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string data = line + c.ending;
    // Closing the write end gives the reader its end of input; without it the read would go on
    // waiting after the single line.
    std::thread writer([&] {
      (void)!write(fds[1], data.data(), data.size());
      close(fds[1]);
    });
    int accepted = 0;
    ov::cameras::read_readiness_lines(fds[0], [&](nlohmann::json) { ++accepted; });
    writer.join();
    EXPECT_EQ(accepted, c.accepted ? 1 : 0) << c.length << " bytes, ending " << (c.ending[0] == '\r' ? "CRLF" : "LF");
  }
}

TEST(BuiltinServiceLaunch, AnAddressThatIsANumberIsNotReadinessAndTheChildIsKilled) {
  // exec keeps the shell's pid, so the number from $$ is also that of sleep. The address is 5 and
  // not a string, so the launch waits out the 300 ms and fails, and the child must not outlive it.
  CameraRuntime rt("echo $$ > \"$WORK/pid\"\necho '{\"token\":\"t\",\"address\":5}'\nexec sleep 1000\n");
  BuiltinCameraService state;
  auto record = launch_builtin_service(state, rt.env(300ms));
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), kNotReady);
  ASSERT_TRUE(rt.wait_for_work("pid"));
  EXPECT_TRUE(ovtest::wait_gone(work_pid(rt, "pid")));
  EXPECT_FALSE(ov::cameras::running_pid(state));
}

TEST(BuiltinServiceLaunch, OutputThatEndsBeforeReadinessFails) {
  CameraRuntime rt("echo nothing to see\nexit 0\n");
  BuiltinCameraService state;
  auto record = launch_builtin_service(state, rt.env());
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), kNotReady);
}

TEST(BuiltinServiceLaunch, ARunningServiceIsReusedAndAnExitedOneRelaunched) {
  // Each start adds a line to the file and gives its own pid as the token, so the test can tell a
  // reused process from a new one and knows which to kill.
  CameraRuntime rt("echo x >> \"$WORK/starts\"\necho \"{\\\"address\\\":\\\"http://127.0.0.1:1\\\",\\\"token\\\":\\\"$$\\\"}\"\n"
                   "exec cat >/dev/null\n");
  BuiltinCameraService state;
  auto first = launch_builtin_service(state, rt.env());
  ASSERT_TRUE(first) << first.error();
  auto again = launch_builtin_service(state, rt.env());
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value()["token"], first.value()["token"]);
  EXPECT_EQ(rt.read_work("starts"), "x\n");

  pid_t pid = std::stoi(first.value()["token"].get<std::string>());
  kill(pid, SIGKILL);
  ASSERT_TRUE(ovtest::wait_gone(pid));
  // Until the next launch notices, the exited child answers as not running.
  ASSERT_TRUE(ovtest::eventually([&] { return !ov::cameras::running_readiness(state); }));
  auto missing = ov::cameras::running_readiness(state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The built-in camera service is not running. Reopen camera settings.");
  auto relaunched = launch_builtin_service(state, rt.env());
  ASSERT_TRUE(relaunched) << relaunched.error();
  EXPECT_NE(relaunched.value()["token"], first.value()["token"]);
  EXPECT_EQ(rt.read_work("starts"), "x\nx\n");
  stop_builtin_service(state, rt.env());
}

TEST(BuiltinServiceStop, ClosingTheInputStopsAServiceThatListens) {
  // cat runs without exec, so the shell is still there when the input closes and cat ends, and it
  // then writes the file. Stop has to return only after that, since the file is read without
  // waiting.
  CameraRuntime rt("echo $$ > \"$WORK/pid\"\n" + ready_line() + "cat >/dev/null\necho bye > \"$WORK/stopped\"\n");
  BuiltinCameraService state;
  ASSERT_TRUE(launch_builtin_service(state, rt.env()));
  stop_builtin_service(state, rt.env());
  EXPECT_EQ(rt.read_work("stopped"), "bye\n");
  EXPECT_FALSE(ovtest::process_alive(work_pid(rt, "pid")));
  EXPECT_FALSE(ov::cameras::running_pid(state));
  stop_builtin_service(state, rt.env());  // nothing left to stop
}

TEST(BuiltinServiceStop, AServiceThatIgnoresItsInputIsKilledAfterTheGrace) {
  // Ignored signals stay ignored across exec, and sleep does not read its input, so neither the
  // closed input nor TERM or HUP ends it. The 200 ms grace keeps the wait before the kill short.
  CameraRuntime rt("trap '' TERM HUP\necho $$ > \"$WORK/pid\"\n" + ready_line() + "exec sleep 1000\n");
  BuiltinCameraService state;
  ASSERT_TRUE(launch_builtin_service(state, rt.env()));
  stop_builtin_service(state, rt.env(15000ms, 200ms));
  EXPECT_FALSE(ovtest::process_alive(work_pid(rt, "pid")));
}

TEST(BuiltinServiceStop, WhatTheServiceStartedStopsWithIt) {
  // A background job of a non-interactive shell stays in the script's process group, and sleep
  // does not notice the input closing, so ending the service's own process alone would leave it
  // running.
  CameraRuntime rt("sleep 1000 &\necho $! > \"$WORK/helper\"\n" + ready_line() + "exec cat >/dev/null\n");
  BuiltinCameraService state;
  ASSERT_TRUE(launch_builtin_service(state, rt.env()));
  ASSERT_TRUE(rt.wait_for_work("helper"));
  pid_t helper = work_pid(rt, "helper");
  ASSERT_TRUE(ovtest::process_alive(helper));
  stop_builtin_service(state, rt.env());
  EXPECT_TRUE(ovtest::wait_gone(helper));
}

// setsid takes the helper out of the group and it ignores TERM and HUP, so what ends it is writing
// to a pipe without readers. The escaped $$ is left to the inner shell, which records its own pid,
// while $WORK is filled in by the outer one, where it is set but not exported.
TEST(BuiltinServiceStop, TheOutputIsLetGoEvenWhileAHelperThatLeftTheGroupHoldsIt) {
  // The helper writes to the service's output until nothing reads it any more.
  CameraRuntime rt("setsid sh -c \"echo \\$\\$ > '$WORK/helper'; trap '' TERM HUP; while echo tick; do sleep 0.05; done\" &\n" +
                   ready_line() + "exec cat >/dev/null\n");
  BuiltinCameraService state;
  ASSERT_TRUE(launch_builtin_service(state, rt.env()));
  ASSERT_TRUE(rt.wait_for_work("helper"));
  pid_t helper = work_pid(rt, "helper");
  ASSERT_TRUE(ovtest::process_alive(helper));
  stop_builtin_service(state, rt.env());
  EXPECT_TRUE(ovtest::wait_gone(helper));
  kill(helper, SIGKILL);
}

TEST(BuiltinServiceStop, GivingUpTheStateStopsTheService) {
  CameraRuntime rt("echo $$ > \"$WORK/pid\"\n" + ready_line() + "exec sleep 1000\n");
  {
    // No stop is called: leaving this scope destroys the state, and that has to end the service.
    BuiltinCameraService state;
    ASSERT_TRUE(launch_builtin_service(state, rt.env()));
  }
  EXPECT_TRUE(ovtest::wait_gone(work_pid(rt, "pid")));
}

TEST(BuiltinServiceLaunch, TheServiceGetsItsArgumentsFolderAndACleanEnvironment) {
  // The child would inherit these from the test's process. They are unset right after the launch
  // and before the first ASSERT, which could leave the test early and hand them on to later ones.
  for (const auto& name : ov::cameras::removed_environment()) setenv(name.c_str(), "leak", 1);
  setenv("OV_KEPT_FOR_TEST", "kept", 1);
  CameraRuntime rt("env > \"$WORK/env\"\necho \"$1|$2|$(pwd)\" > \"$WORK/args\"\n" + ready_line() + "exec cat >/dev/null\n");
  BuiltinCameraService state;
  auto record = launch_builtin_service(state, rt.env());
  for (const auto& name : ov::cameras::removed_environment()) unsetenv(name.c_str());
  unsetenv("OV_KEPT_FOR_TEST");
  ASSERT_TRUE(record) << record.error();
  ASSERT_TRUE(rt.wait_for_work("args"));
  std::string runtime = (rt.root() / "resources" / "lensgate").string();
  EXPECT_EQ(rt.read_work("args"), runtime + "/launcher.mjs|" + (rt.root() / "data" / "lensgate").string() + "|" + runtime + "\n");
  std::string env = rt.read_work("env");
  for (const auto& name : ov::cameras::removed_environment()) EXPECT_EQ(env.find(name + "="), std::string::npos) << name;
  EXPECT_NE(env.find("OV_KEPT_FOR_TEST=kept"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rt.root() / "data" / "lensgate"));  // not created by the program
  stop_builtin_service(state, rt.env());
}

TEST(BuiltinServiceLaunch, MissingPiecesFailWithTheirTexts) {
  CameraRuntime rt(ready_line());
  BuiltinCameraService state;
  auto env = rt.env();

  std::filesystem::remove(rt.root() / "resources" / "lensgate" / "launcher.mjs");
  auto no_launcher = launch_builtin_service(state, env);
  ASSERT_FALSE(no_launcher);
  EXPECT_EQ(no_launcher.error(),
            "The installed app is missing its bundled camera runtime. Reinstall the complete Orlavoce package.");

  std::filesystem::remove_all(rt.root() / "resources" / "lensgate");
  auto no_folder = launch_builtin_service(state, env);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), no_launcher.error());

  auto no_resources = env;
  // The runtime folder is gone already, so this text coming through shows that the resources
  // folder is asked for before its contents are looked at.
  no_resources.resources_dir = []() -> ov::Result<std::filesystem::path> {
    return ov::fail("Missing application resources");
  };
  auto r = launch_builtin_service(state, no_resources);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Missing application resources");
}

TEST(BuiltinServiceLaunch, NoDataFolderFailsBeforeStarting) {
  // The script leaves a file as soon as it runs, so its absence shows that the missing data folder
  // was noticed before the start.
  CameraRuntime rt("echo ran > \"$WORK/ran\"\n" + ready_line());
  BuiltinCameraService state;
  auto env = rt.env();
  env.data_dir = []() -> ov::Result<std::filesystem::path> { return ov::fail("Missing application data directory"); };
  auto r = launch_builtin_service(state, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Missing application data directory");
  EXPECT_FALSE(rt.has_work("ran"));
}

}  // namespace
