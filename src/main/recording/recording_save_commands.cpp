#include "recording/recording_save_commands.h"

#include "common/text.h"
#include "files/file_replace.h"
#include "recording/take_journal.h"
#include "webhost/app.h"
#include "webhost/task_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <mutex>
#include <random>

namespace ov {

namespace {

constexpr std::size_t kNameMax = 255;     // bytes of one file name on Linux file systems
constexpr std::size_t kExtensionMax = 16;  // a longer "extension" is part of the name

bool reserved_in_names(char32_t cp) {
  switch (cp) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Control characters and the invisible marks that can make a name read as something else.
bool dropped_from_names(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string shown(const std::filesystem::path& p) { return path_text(p); }

// Where a name's extension begins (its last "."), when what follows is 1 to 16 ASCII letters
// and digits; npos when the name has none.
std::size_t extension_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= name.size() || name.size() - dot - 1 > kExtensionMax) return std::string_view::npos;
  for (char c : name.substr(dot + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string_view::npos;
  return dot;
}

std::string os_failure(const std::string& what, const std::filesystem::path& p, int error_number) {
  return what + " " + shown(p) + ": " + os_error_text(error_number);
}

// Creates the temporary file beside `target`; answers its descriptor and path.
ov::Result<std::pair<int, std::filesystem::path>> create_temp(FileCalls& files, const std::filesystem::path& target) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path temp = temp_beside(target);
    int fd = files.create_new(temp);
    if (fd >= 0) return std::make_pair(fd, temp);
    if (errno != EEXIST) {
      std::filesystem::path folder = target.parent_path();
      return ov::fail(os_failure("cannot create a file in", folder.empty() ? "." : folder, errno));
    }
  }
  return ov::fail("cannot create a file in " + shown(target.parent_path()) + ": every temporary name is taken");
}

// Flushes, closes and renames the stream's temporary file onto the chosen file. Answers the
// first failure; the bytes written are kept under the chosen name whenever the rename works.
ov::Status finish_stream(FileCalls& files, ActiveStream& s) {
  if (s.bytes == 0) {
    files.close(s.fd);
    files.remove(s.temp);
    s.fd = -1;
    forget_take(s.note);
    return ov::fail("no video data arrived, so no file was saved");
  }
  std::optional<std::string> first;
  if (int e = sync_retrying(files, s.fd)) first = os_failure("cannot flush", s.path, e) + " (the recording may be incomplete)";
  if (files.close(s.fd) != 0 && !first) first = os_failure("cannot close", s.path, errno) + " (the recording may be incomplete)";
  s.fd = -1;
  if (files.rename(s.temp, s.path) != 0) {
    int e = errno;
    // The note stays: the next start puts the take in place.
    return ov::fail(os_failure("cannot put the recording in place at", s.path, e) + "; what was recorded is in " +
                         shown(s.temp));
  }
  sync_folder_of(s.path);
  forget_take(s.note);
  if (first) return ov::fail(*first);
  return ov::done();
}

ov::Status write_whole(FileCalls& files, const std::filesystem::path& target, std::span<const unsigned char> body) {
  auto created = create_temp(files, target);
  if (!created) return ov::fail(created.error());
  auto [fd, temp] = created.value();
  auto give_up = [&](std::string why, bool open) -> ov::Status {
    if (open) files.close(fd);
    files.remove(temp);
    return ov::fail(std::move(why));
  };
  std::uint64_t written = 0;
  if (int e = write_all(files, fd, body, written)) return give_up(os_failure("cannot write", target, e), true);
  if (int e = sync_retrying(files, fd)) return give_up(os_failure("cannot flush", target, e), true);
  if (files.close(fd) != 0) return give_up(os_failure("cannot close", target, errno), false);
  if (files.rename(temp, target) != 0) return give_up(os_failure("cannot replace", target, errno), false);
  sync_folder_of(target);
  return ov::done();
}

webhost::SaveChoice choice_for(const std::string& window, const SuggestedName& suggested) {
  return {window, kSaveRecordingTitle, suggested.name, kVideoFilterName, {suggested.extension}};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding to UTF-8; nullopt when an escape is broken or the result is not UTF-8.
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  for (std::size_t i = 0; i < out.size();) {
    char32_t cp;
    std::size_t n = text::utf8_sequence(out, i, cp);
    if (n == 0) return std::nullopt;
    i += n;
  }
  return out;
}

std::string default_name(std::string_view mime) {
  return std::string(kDefaultRecordingStem) + "." + filter_extension("", mime);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char32_t cp;
    std::size_t n = text::utf8_sequence(raw, i, cp);
    if (n == 0) {
      out += text::kReplacementCharacter;
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

std::filesystem::path temp_beside(const std::filesystem::path& target) {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t r;
  {
    std::lock_guard<std::mutex> g(m);
    r = rng();
  }
  char name[40];
  std::snprintf(name, sizeof name, ".orlavoce-%08llx.part", static_cast<unsigned long long>(r & 0xFFFFFFFFull));
  return target.parent_path() / name;
}

std::string sanitise_file_name(std::string_view name) {
  std::string kept;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp;
    std::size_t n = text::utf8_sequence(name, i, cp);
    if (n == 0) {  // not UTF-8: the byte goes
      ++i;
      continue;
    }
    if (reserved_in_names(cp))
      kept += '-';
    else if (!dropped_from_names(cp))
      kept.append(name.substr(i, n));
    i += n;
  }
  std::size_t b = 0, e = kept.size();
  while (b < e && (is_space(kept[b]) || kept[b] == '.')) ++b;
  while (e > b && (is_space(kept[e - 1]) || kept[e - 1] == '.')) --e;
  std::string s = kept.substr(b, e - b);
  if (s.empty()) return s;
  std::string stem = s, ext;
  if (auto dot = extension_dot(s); dot != std::string::npos) {
    stem = s.substr(0, dot);
    ext = s.substr(dot);
    while (!stem.empty() && is_space(stem.back())) stem.pop_back();
  }
  if (stem.empty()) stem = kDefaultRecordingStem;
  return std::string(text::utf8_prefix(stem, kNameMax - ext.size())) + ext;
}

std::string filter_extension(std::string_view name, std::string_view mime) {
  if (auto dot = extension_dot(name); dot != std::string_view::npos) return std::string(name.substr(dot + 1));
  std::string type = text::ascii_lower(mime.substr(0, mime.find(';')));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"mp4", "mp4"}, {"webm", "webm"}, {"ogg", "ogg"}, {"quicktime", "mov"}, {"matroska", "mkv"}};
  for (const auto& [part, ext] : kTypes)
    if (type.find(part) != std::string::npos) return ext;
  return "webm";
}

SuggestedName suggested_from_headers(const std::map<std::string, std::string>& headers) {
  std::string mime;
  if (auto t = headers.find("content-type"); t != headers.end()) mime = t->second;
  auto h = headers.find("x-filename");
  std::string name;
  if (h == headers.end()) {
    name = default_name(mime);
  } else {
    const std::string& v = h->second;
    bool visible = true;
    for (unsigned char c : v) visible = visible && (c == '\t' || (c >= 0x20 && c <= 0x7E));
    if (!visible) {
      name = default_name(mime);
    } else {
      name = sanitise_file_name(percent_decoded(v).value_or(v));
      if (name.empty() && !v.empty()) name = default_name(mime);
    }
  }
  return {name, filter_extension(name, mime)};
}

SuggestedName suggested_from_filename(std::string_view filename) {
  std::string name = sanitise_file_name(filename);
  if (name.empty() && !filename.empty()) name = default_name("");
  return {name, filter_extension(name, "")};
}

ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files, const std::string& window,
                                                       const SuggestedName& suggested,
                                                       std::span<const unsigned char> body) {
  if (body.empty()) return ov::fail("the recording is empty, so there is nothing to save");
  return save_whole(dialog, files, choice_for(window, suggested), body);
}

ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files,
                                                       const webhost::SaveChoice& choice,
                                                       std::span<const unsigned char> body) {
  auto chosen = dialog.choose(choice);
  if (!chosen) return ov::fail(chosen.error());
  if (!chosen.value()) return std::optional<std::string>();
  const std::filesystem::path target = *chosen.value();
  if (auto written = write_whole(files, target, body); !written) return ov::fail(written.error());
  return std::optional<std::string>(shown(target));
}

ov::Result<std::optional<std::string>> stream_begin(StreamSlot& slot, SaveDialog& dialog, FileCalls& files,
                                                         const std::string& window, const SuggestedName& suggested,
                                                         const std::filesystem::path& journal_folder) {
  auto chosen = dialog.choose(choice_for(window, suggested));
  if (!chosen) return ov::fail(chosen.error());
  if (!chosen.value()) return std::optional<std::string>();
  const std::filesystem::path target = *chosen.value();
  auto created = create_temp(files, target);
  if (!created) return ov::fail(created.error());
  auto stream = std::make_shared<ActiveStream>();
  stream->path = target;
  stream->fd = created.value().first;
  stream->temp = created.value().second;
  // On disk before the first byte: a take cut off by a crash is found at the next start.
  if (!journal_folder.empty()) {
    auto noted = journal_take(journal_folder, target, stream->temp);
    if (!noted) {
      files.close(stream->fd);
      files.remove(stream->temp);
      return ov::fail("cannot keep track of the recording (" + noted.error() + "), so it was not started");
    }
    stream->note = noted.value();
  }
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    // An older stream ends here, keeping what it wrote under its own chosen name.
    if (held && *held && (*held)->fd >= 0) (void)finish_stream(files, **held);
    held = stream;
  });
  if (!entered) {
    files.close(stream->fd);
    files.remove(stream->temp);
    forget_take(stream->note);
    return ov::fail(entered.error());
  }
  return std::optional<std::string>(shown(target));
}

ov::Status stream_chunk(StreamSlot& slot, FileCalls& files, std::span<const unsigned char> body) {
  std::optional<std::string> failure;
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (!held || !*held) {
      failure = kNoStream;
      return;
    }
    ActiveStream& s = **held;
    if (int e = write_all(files, s.fd, body, s.bytes)) failure = os_failure("cannot write", s.path, e);
  });
  if (!entered) return ov::fail(entered.error());
  if (failure) return ov::fail(*failure);
  return ov::done();
}

ov::Result<std::optional<std::string>> stream_end(StreamSlot& slot, FileCalls& files) {
  std::shared_ptr<ActiveStream> stream;
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (held) stream = std::move(*held);
    held.reset();
  });
  if (!entered) return ov::fail(entered.error());
  if (!stream) return std::optional<std::string>();
  if (auto finished = finish_stream(files, *stream); !finished) return ov::fail(finished.error());
  return std::optional<std::string>(shown(stream->path));
}

ov::Status stream_abort(StreamSlot& slot, FileCalls& files) {
  std::shared_ptr<ActiveStream> stream;
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (held) stream = std::move(*held);
    held.reset();
  });
  if (!entered) return ov::fail(entered.error());
  if (stream) {
    files.close(stream->fd);
    files.remove(stream->temp);  // only the temporary file: the chosen file was never touched
    forget_take(stream->note);
  }
  return ov::done();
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
    guard.reset();
    return answered.get();
  }

 private:
  webhost::App& app_;
};

}  // namespace

ov::Result<SaveSeams> save_seams(AppState& state) {
  if (!state.save_dialog || !state.save_files) return ov::fail("saving files is not available yet");
  return SaveSeams{*state.save_dialog, *state.save_files};
}

namespace {

Outcome path_answer(const ov::Result<std::optional<std::string>>& r) {
  if (!r) return Outcome::failure(r.error());
  if (!r.value()) return Outcome::success(nullptr);
  return Outcome::success(*r.value());
}

}  // namespace

std::unique_ptr<SaveDialog> make_app_save_dialog(webhost::App& app) { return std::make_unique<AppSaveDialog>(app); }

void finish_open_stream(StreamSlot& slot, FileCalls& f) {
  (void)slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (held && *held && (*held)->fd >= 0) (void)finish_stream(f, **held);
    held.reset();
  });
}

Outcome cmd_save_recording(const Invocation& inv, CommandContext& ctx) {
  if (!inv.raw_payload) return Outcome::failure(kExpectedRaw);
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  return path_answer(save_whole(seams.value().dialog, seams.value().files, inv.window,
                                suggested_from_headers(inv.headers), inv.body));
}

Outcome cmd_save_stream_begin(const Invocation& inv, CommandContext& ctx) {
  std::string filename;
  auto filename_arg = read_text(inv, "filename");
  if (!filename_arg) return Outcome::failure(filename_arg.error());
  filename = std::move(filename_arg).value();
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  return path_answer(stream_begin(ctx.state.stream_save, seams.value().dialog, seams.value().files, inv.window,
                                  suggested_from_filename(filename), ctx.state.take_journal_folder));
}

Outcome cmd_save_stream_chunk(const Invocation& inv, CommandContext& ctx) {
  if (!inv.raw_payload) return Outcome::failure(kExpectedRaw);
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  if (auto written = stream_chunk(ctx.state.stream_save, seams.value().files, inv.body); !written)
    return Outcome::failure(written.error());
  return Outcome::success(nullptr);
}

Outcome cmd_save_stream_end(const Invocation&, CommandContext& ctx) {
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  return path_answer(stream_end(ctx.state.stream_save, seams.value().files));
}

Outcome cmd_save_stream_abort(const Invocation&, CommandContext& ctx) {
  auto seams = save_seams(ctx.state);
  if (!seams) return Outcome::failure(seams.error());
  if (auto aborted = stream_abort(ctx.state.stream_save, seams.value().files); !aborted)
    return Outcome::failure(aborted.error());
  return Outcome::success(nullptr);
}

}  // namespace ov
