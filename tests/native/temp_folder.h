// A temporary folder that goes away with the test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovtest {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array rather than a
    // pointer to a literal.
    char tmpl[] = "/tmp/ov-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const { return read_at(path_ / name); }
  // A file that cannot be opened reads as an empty string, the same as an empty file; use has()
  // where the difference matters.
  static std::string read_at(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

// The names in a folder, sorted; none for a folder that is not there.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With ec, a missing folder yields an end iterator instead of an exception, so the loop body is
  // skipped.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so sorting is what lets callers compare against a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace ovtest
