#include "geometry_store.h"

#include "window.h"

#include <cstdio>
#include <fstream>

namespace webhost {

GeometryStore::GeometryStore(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_);
  if (in) record_ = nlohmann::json::parse(in, nullptr, false);
  if (!record_.is_object()) record_ = nlohmann::json::object();
}

void GeometryStore::restore(Window& w) const {
  auto it = record_.find(w.label());
  if (it == record_.end() || !it->is_object()) return;
  const auto& g = *it;
  auto num = [&](const char* k) -> std::optional<double> {
    auto v = g.find(k);
    if (v == g.end() || !v->is_number()) return std::nullopt;
    return v->get<double>();
  };
  auto width = num("width"), height = num("height"), x = num("x"), y = num("y");
  // A restore that fails leaves the window where the toolkit put it.
  if (width && height && *width > 0 && *height > 0) (void)w.set_size(*width, *height);
  if (x && y) (void)w.set_position(*x, *y);
  if (g.value("maximized", false)) w.maximize(true);
}

void GeometryStore::save(const Window& w) {
  nlohmann::json g = nlohmann::json::object();
  if (auto p = w.outer_position()) {
    g["x"] = p.value().x;
    g["y"] = p.value().y;
  }
  if (auto s = w.inner_size()) {
    g["width"] = s.value().width;
    g["height"] = s.value().height;
  }
  g["maximized"] = w.maximized();
  g["visible"] = w.visible();
  record_[w.label()] = g;
}

void GeometryStore::flush() const {
  std::filesystem::path tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << record_.dump();
    if (!out) {
      std::fprintf(stderr, "could not save the window geometry to %s\n", file_.c_str());
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file_, ec);
  if (ec) std::fprintf(stderr, "could not save the window geometry: %s\n", ec.message().c_str());
}

}  // namespace webhost
