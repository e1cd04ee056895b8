#include "common/console.h"

#include <cstdio>
#include <mutex>

namespace ov {

void write_stdout_line(std::string_view line) {
  static std::mutex stdout_mutex;  // the process has one standard output
  std::lock_guard<std::mutex> g(stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace ov
