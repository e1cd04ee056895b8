/*
 * Runs the bundled camera runtime as a child process and keeps at most one per
 * BuiltinCameraService. launch_builtin_service reuses a running child or spawns one, then waits
 * for the JSON record it prints; a ReadinessReader thread parses that output and hands the first
 * record over through a ReadyChannel. stop_builtin_service closes the child's standard input,
 * waits out a grace period and then kills its process group. The functions that use the service
 * state hold its mutex throughout, so a launch in progress keeps the others waiting.
 */
#include "cameras/service/builtin_service.h"

#include "build_config.h"
#include "common/text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace ov::cameras {

namespace {

constexpr const char* kNotReady =
    "The bundled camera service did not become ready. Your existing camera settings were preserved.";
constexpr const char* kMissingRuntime =
    "The installed app is missing its bundled camera runtime. Reinstall the complete " OV_PRODUCT_NAME " package.";

// One launch's hand-over from the reader thread: the first record, or the end of the output.
struct ReadyChannel {
  // Guards the fields below. The launch and both reader callbacks share ownership of the channel,
  // so a late callback still finds it alive.
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<nlohmann::json> record;
  bool ended = false;
  bool closed = false;  // the launch has finished; later records are dropped
};

enum class ChildStatus { running, exited, unknown };

// Asks without waiting; reaps the child when it has exited.
ChildStatus child_status(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for, as after an earlier call reaped it, so
  // it counts as exited.
  if (r == pid || (r < 0 && errno == ECHILD)) return ChildStatus::exited;
  if (r == 0) return ChildStatus::running;
  // Kept apart from exited so that a launch fails instead of starting a second service beside one
  // that may still run.
  return ChildStatus::unknown;
}

bool exited(pid_t pid) { return child_status(pid) == ChildStatus::exited; }

// Pass reaped as true once waitpid has collected the child: its pid may then be reused, so only
// the group is signalled.
void kill_group_and_reap(pid_t pid, bool reaped) {
  // The service leads its own group; whatever it started goes with it.
  kill(-pid, SIGKILL);
  if (!reaped) {
    kill(pid, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay behind as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::vector<std::string> service_environment() {
  std::vector<std::string> out;
  const auto& removed = removed_environment();
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // The whole name is compared: NODE_PATH=/x is dropped, NODE_PATHS=/x stays.
    std::string_view name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& r : removed)
      if (name == r) drop = true;
    if (!drop) out.emplace_back(entry);
  }
  return out;
}

}  // namespace

// The thread that reads one launch's output, owned by the launch and then by its process: it
// reads until the output ends or it is told to stop, and is joined when its owner goes. The
// output may outlive the child (something it started and that left its group still holds it),
// so the stop is what bounds the join.
class ReadinessReader {
 public:
  // Throws when the pipe or the thread cannot be made, and out_fd then still belongs to the
  // caller. Once the thread runs, read_readiness_lines closes it.
  ReadinessReader(int out_fd, std::function<void(nlohmann::json)> accept, std::function<void()> ended) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    stop_read_ = wake[0];
    stop_write_ = wake[1];
    try {
      thread_ = std::thread([out_fd, stop = stop_read_, accept = std::move(accept), ended = std::move(ended)] {
        read_readiness_lines(out_fd, accept, stop);
        // Runs after the output has ended, so a child that quits without a record wakes the launch
        // before its timeout.
        ended();
      });
    } catch (...) {
      close(stop_read_);
      close(stop_write_);
      throw;
    }
  }
  ReadinessReader(const ReadinessReader&) = delete;
  ReadinessReader& operator=(const ReadinessReader&) = delete;
  ~ReadinessReader() {
    // The order matters: the join would hang without the hang-up, and the read end must stay open
    // until the thread has stopped polling it.
    close(stop_write_);  // the reader's poll sees the hang-up
    thread_.join();
    close(stop_read_);
  }

 private:
  int stop_read_ = -1;
  int stop_write_ = -1;
  std::thread thread_;
};

struct CameraServiceProcess {
  pid_t pid = -1;
  int stdin_fd = -1;
  nlohmann::json readiness;
  bool reaped = false;
  std::unique_ptr<ReadinessReader> reader;  // joined as the process record goes, after the child

  // This body runs before the members are destroyed, so standard input is closed before the reader
  // is joined. A value of -1 means that stop_builtin_service has closed it already.
  ~CameraServiceProcess() {
    if (stdin_fd >= 0) close(stdin_fd);
  }
};

BuiltinCameraService::BuiltinCameraService() = default;

BuiltinCameraService::~BuiltinCameraService() {
  LaunchEnv env;
  // A default LaunchEnv is enough, as stopping uses only its grace and poll times, not the
  // directories.
  stop_builtin_service(*this, env);
}

const std::vector<std::string>& removed_environment() {
  // Node itself reads NODE_OPTIONS and NODE_PATH, so values from the user's own setup would change
  // how the bundled runtime behaves.
  static const std::vector<std::string> names = {"NODE_OPTIONS", "NODE_PATH", "LENSGATE_GPHOTO2",
                                                 "LENSGATE_GPHOTO_HELPER", "CAMD_AUTH_TOKEN"};
  return names;
}

// Anything that is not a record gives nullopt, so other lines the child prints are skipped. Later
// code relies on token and address being strings in every record that passes.
std::optional<nlohmann::json> parse_readiness_line(std::string_view line) {
  if (line.size() > kReadinessLineMax || !text::is_utf8(line)) return std::nullopt;
  nlohmann::json v = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  auto token = v.find("token");
  auto address = v.find("address");
  if (token == v.end() || !token->is_string() || address == v.end() || !address->is_string()) return std::nullopt;
  return v;
}

// Takes over fd and closes it on the way out. With a negative stop_fd there is no poll, and only
// the end of the output or a read error ends the loop.
void read_readiness_lines(int fd, const std::function<void(nlohmann::json)>& accept, int stop_fd) {
  char buffer[kReadinessLineMax];
  std::string line;
  bool overlong = false;
  for (;;) {
    if (stop_fd >= 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Tested before any read, so a stop wins over waiting output. The hang-up arrives as
      // POLLHUP, not POLLIN, hence the test for any event.
      if (fds[1].revents) break;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      // One byte past the limit is kept, for a "\r" before the line feed.
      if (!overlong && line.size() + part.size() > kReadinessLineMax + 1) {
        // The rest of this line is skipped up to its line feed, which keeps memory bounded. A line
        // one byte over the limit gets past this check, but parse_readiness_line refuses it unless
        // that byte was the "\r".
        overlong = true;
        line.clear();
      }
      if (!overlong) line.append(part);
      // An unfinished line waits in line for the next read; if the output ends first, it is
      // dropped.
      if (nl == std::string_view::npos) break;
      if (!overlong) {
        std::string_view view(line);
        if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
        if (auto record = parse_readiness_line(view)) accept(std::move(*record));
      }
      line.clear();
      overlong = false;
      chunk.remove_prefix(nl + 1);
    }
  }
  close(fd);
}

ov::Result<std::filesystem::path> program_resources_dir() {
  std::error_code ec;
  // The link leads to the real program file, so neither the working directory nor a symlink used
  // to start it matters.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return ov::fail("Missing application resources");
  return exe.parent_path() / "resources";
}

ov::Result<nlohmann::json> launch_builtin_service(BuiltinCameraService& state, const LaunchEnv& env) {
  // Held through the whole wait for readiness, so a second caller waits here and then reuses the
  // process instead of starting another.
  std::lock_guard<std::mutex> lock(state.mutex);

  if (state.process) {
    ChildStatus status = child_status(state.process->pid);
    if (status == ChildStatus::unknown) return ov::fail("Cannot check camera service");
    // The record from the launch is answered again; the child is not asked anew.
    if (status == ChildStatus::running) return state.process->readiness;
    state.process->reaped = true;
    kill(-state.process->pid, SIGKILL);  // helpers it left behind
    state.process.reset();
  }

  auto resources = env.resources_dir ? env.resources_dir() : ov::Result<std::filesystem::path>(ov::fail("Missing application resources"));
  if (!resources) return ov::fail(resources.error());
  std::filesystem::path runtime_dir = resources.value() / "lensgate";
  std::filesystem::path node = runtime_dir / "node";
  std::filesystem::path launcher = runtime_dir / "launcher.mjs";
  std::error_code ec;
  // An error while looking counts as missing.
  if (!std::filesystem::exists(node, ec) || !std::filesystem::exists(launcher, ec)) return ov::fail(kMissingRuntime);

  auto data = env.data_dir ? env.data_dir() : ov::Result<std::filesystem::path>(ov::fail("Missing application data directory"));
  if (!data) return ov::fail(data.error());
  std::filesystem::path service_data = data.value() / "lensgate";

  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps these ends out of any process the program starts. The dup2 copies below
  // lose the flag, so the child gets just its two ends; if it inherited in_pipe[1], it would never
  // see its input end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return ov::fail("Could not launch the bundled camera runtime");
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return ov::fail("Could not launch the bundled camera runtime");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, runtime_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a stop reaches everything it started; default signal handling,
  // so the program's ignored SIGPIPE does not carry over.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // argv points into these strings, and envp into environment, so neither vector may change before
  // posix_spawn returns.
  std::vector<std::string> args = {node.string(), launcher.string(), service_data.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = service_environment();
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, node.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copies. Were out_pipe[1] left open here, the output would never end for
  // the reader, even after the child died.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return ov::fail("Could not launch the bundled camera runtime");
  }

  auto channel = std::make_shared<ReadyChannel>();
  int out_fd = out_pipe[0];
  std::unique_ptr<ReadinessReader> reader;
  try {
    reader = std::make_unique<ReadinessReader>(
        out_fd,
        [channel](nlohmann::json record) {
          std::lock_guard<std::mutex> g(channel->mutex);
          // Only the first record counts; later ones, and any after the launch gave up, are
          // dropped.
          if (channel->closed || channel->record) return;
          channel->record = std::move(record);
          channel->cv.notify_all();
        },
        [channel] {
          std::lock_guard<std::mutex> g(channel->mutex);
          channel->ended = true;
          channel->cv.notify_all();
        });
  } catch (...) {
    // The reader's constructor failed before its thread took over out_fd, so it is closed here.
    close(out_fd);
    close(in_pipe[1]);
    kill_group_and_reap(pid, false);
    return ov::fail("Could not launch the bundled camera runtime");
  }

  std::optional<nlohmann::json> record;
  {
    std::unique_lock<std::mutex> g(channel->mutex);
    // The predicate is tested before sleeping, so a record that arrived earlier is not missed. A
    // child that printed its record and then closed its output still counts as ready.
    channel->cv.wait_for(g, env.ready_timeout, [&] { return channel->record || channel->ended; });
    record = channel->record;
    channel->closed = true;
  }
  if (!record) {
    // The child is killed before the return, where the reader's destructor joins the thread.
    close(in_pipe[1]);
    kill_group_and_reap(pid, false);
    return ov::fail(kNotReady);
  }

  auto process = std::make_unique<CameraServiceProcess>();
  process->pid = pid;
  // Stays open for as long as the service is to run; closing it is the first step of a stop.
  process->stdin_fd = in_pipe[1];
  process->readiness = *record;
  process->reader = std::move(reader);
  state.process = std::move(process);
  return *record;
}

void stop_builtin_service(BuiltinCameraService& state, const LaunchEnv& env) {
  std::lock_guard<std::mutex> lock(state.mutex);
  // Taken out of the state, so the next launch starts afresh. The reader is joined when this
  // pointer goes, after the child has ended.
  std::unique_ptr<CameraServiceProcess> process = std::move(state.process);
  if (!process) return;
  // The child sees the end of its input and can finish by itself within the grace period.
  close(process->stdin_fd);
  process->stdin_fd = -1;
  auto deadline = std::chrono::steady_clock::now() + env.stop_grace;
  for (;;) {
    if (exited(process->pid)) {
      // The status check has just reaped the child, so only what is left of its group is killed.
      kill_group_and_reap(process->pid, true);
      return;
    }
    // Checked after the status, so even a grace of zero looks once. An unknown status counts as
    // not exited and ends in the kill below.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(env.stop_poll);
  }
  kill_group_and_reap(process->pid, false);
}

ov::Result<nlohmann::json> running_readiness(BuiltinCameraService& state) {
  std::lock_guard<std::mutex> lock(state.mutex);
  // Never starts the service. If this check reaps an exited child, the process record stays, and
  // the next launch gets ECHILD, treats it as exited and clears it.
  if (!state.process || child_status(state.process->pid) != ChildStatus::running)
    return ov::fail("The built-in camera service is not running. Reopen camera settings.");
  return state.process->readiness;
}

std::optional<pid_t> running_pid(BuiltinCameraService& state) {
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.process) return std::nullopt;
  // Unlike running_readiness, this makes no check of the child's status and gives the pid on
  // record.
  return state.process->pid;
}

}  // namespace ov::cameras
