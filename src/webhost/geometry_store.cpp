#include "geometry_store.h"

#include "backend.h"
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
  if (auto v = g.find("decorated"); v != g.end() && v->is_boolean()) backend_of(w).set_decorated(v->get<bool>());
  if (g.value("fullscreen", false)) backend_of(w).set_fullscreen(true);
  // The visibility is kept in the record but not applied: a window restored hidden would
  // leave the program running with nothing on screen.
}

void GeometryStore::save(const Window& w) {
  bool fullscreen = backend_of(w).fullscreen();
  bool maximized = w.maximized();
  // A maximised or full-screen window keeps the box it had before, to return to it later.
  auto old = record_.find(w.label());
  nlohmann::json g = (fullscreen || maximized) && old != record_.end() && old->is_object() ? *old : nlohmann::json::object();
  if (!(fullscreen || maximized) || !g.contains("width")) {
    if (auto p = w.outer_position()) {
      g["x"] = p.value().x;
      g["y"] = p.value().y;
    }
    if (auto s = w.inner_size()) {
      g["width"] = s.value().width;
      g["height"] = s.value().height;
    }
  }
  g["maximized"] = maximized;
  g["visible"] = w.visible();
  g["decorated"] = w.decorated();
  g["fullscreen"] = fullscreen;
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
