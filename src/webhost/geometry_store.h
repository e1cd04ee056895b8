// Remembers window size, position, maximised, full-screen, decorated and visible state across
// runs in one small JSON file.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace webhost {

class Window;

class GeometryStore {
 public:
  explicit GeometryStore(std::filesystem::path file);
  void restore(Window& w) const;
  void save(const Window& w);
  // Writes the record (temporary file, then one rename); a failure is reported on stderr.
  void flush() const;

 private:
  std::filesystem::path file_;
  nlohmann::json record_;
};

}  // namespace webhost
