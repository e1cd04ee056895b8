/*
 * Passes the program's window requests on to the desktop backend in side_, and hands events to the
 * program's handler through fire. It keeps for itself the page address, the token that marks
 * messages from its own page, the keep-above flag and the times of recent page reloads. Once
 * destroying_ is set, fire and page_process_ended do nothing, so teardown brings no close event,
 * reload or notice.
 */
#include "window.h"

#include "app.h"
#include "backend.h"
#include "config.h"
#include "common/console.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace webhost {
namespace {

// 128 random bits as hex: the page token of one window for the life of the process.
std::string new_page_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // One call may fill only part of the buffer, so the loop asks for the rest.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    // getrandom cannot fail on a supported kernel; the library's device is the last resort.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA3 becomes "a3", and 16 bytes make 32 characters.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace

WindowBackend& backend_of(const Window& w) { return *w.side_; }

Window::Window(App& app, const WindowConfig& config)
    : app_(app), label_(config.label), page_url_(app.page_url(config)), page_token_(new_page_token()) {
  // The backend gets this window with its label, address and token already set. side_ is still
  // null during the call, so create_window must not use backend_of or the methods that forward to
  // side_.
  side_ = backend_of(app).create_window(*this, config, page_token_);
}

Window::~Window() {
  destroying_ = true;
  // Reset by hand while the other members still exist; left to the implicit order, handler_ and
  // recoveries_ would be destroyed before the backend.
  side_.reset();
}

// page_url_ stays as it was, so a reload after a crash returns to the configured page, not to this
// address.
void Window::load(const std::string& url) { side_->load(url); }

bool Window::from_own_page(std::string_view token) const {
  if (token.size() != page_token_.size()) return false;
  unsigned char diff = 0;
  // Differences are collected over the whole length, so the time taken does not show where the
  // first wrong character is.
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(token[i] ^ page_token_[i]);
  return diff == 0;
}

void Window::page_process_ended(const char* why) {
  if (destroying_) return;
  auto now = std::chrono::steady_clock::now();
  // A page that stops again and again is not loaded for ever: three times a minute at most.
  std::erase_if(recoveries_, [now](auto t) { return now - t > std::chrono::minutes(1); });
  // With ends at 0, 10 and 20 seconds the page is loaded each time; a fourth at 30 finds three
  // entries and is refused. Refusals are not recorded, so past 60 seconds the first entry drops
  // out and a load is allowed again.
  bool again = recoveries_.size() < 3;
  ov::write_stdout_line("[webview] the web process of window " + label_ + " " + why + "; " +
                        (again ? "loading its page again" : "it stopped too often to load again"));
  if (again) {
    recoveries_.push_back(now);
    side_->load(page_url_);
  }
  // A hidden window's page comes back before anyone sees it; the log has it.
  if (notice_open_ || (again && !visible())) return;
  Question q;
  // A hidden window gets this far only when its page is given up, so the notice goes to the first
  // window instead.
  q.window = visible() || app_.windows().empty() ? label_ : app_.windows().front()->label();
  q.title = app_.config().product_name;
  q.message = again ? "The window \u201c" + title() + "\u201d stopped working and was loaded again."
                    : "The window \u201c" + title() + "\u201d keeps stopping.";
  q.detail = std::string("Its page ") + why + (again ? ". Anything not yet saved in it may be lost."
                                                     : ". Quit and reopen " + app_.config().product_name + ".");
  q.buttons = {"OK"};
  q.informational = true;
  // Set before asking: if the answer came during ask, setting it afterwards would leave it true
  // and block later notices.
  notice_open_ = true;
  app_.ask(q, [this](std::optional<std::size_t>) { notice_open_ = false; });
}

Status Window::show(bool focus) {
  side_->show(focus);
  return done();
}

Status Window::hide() {
  side_->hide();
  return done();
}

Status Window::focus() {
  side_->present();
  return done();
}

Status Window::raise() {
  side_->raise();
  return done();
}

bool Window::visible() const { return side_->visible(); }
bool Window::focused() const { return side_->focused(); }
bool Window::decorated() const { return side_->decorated(); }
bool Window::minimised() const { return side_->minimised(); }

Status Window::unminimise() {
  side_->unminimise();
  return done();
}

std::string Window::title() const { return side_->title(); }
double Window::scale_factor() const { return side_->scale_factor(); }
Result<Point> Window::outer_position() const { return side_->outer_position(); }
Result<Size> Window::outer_size() const { return side_->outer_size(); }
Result<Size> Window::inner_size() const { return side_->inner_size(); }

Status Window::set_size(double width, double height) {
  side_->resize(width, height);
  return done();
}

Status Window::set_position(double x, double y) {
  side_->move(x, y);
  return done();
}

Status Window::set_keep_above(bool on) {
  // Remembered here because keep_above() answers from this field, not from the backend.
  keep_above_ = on;
  side_->set_keep_above(on);
  return done();
}

std::optional<Monitor> Window::current_monitor() const { return side_->current_monitor(); }
bool Window::maximized() const { return side_->maximized(); }
void Window::maximize(bool on) { side_->maximize(on); }

void Window::evaluate(const std::string& js) { side_->evaluate(js); }

void Window::evaluate_text(const std::string& js, std::function<void(std::optional<std::string>)> done,
                           unsigned remind_ms, std::function<void()> unanswered) {
  // Here done is the callback parameter, which hides the helper of that name used by the other
  // methods.
  side_->evaluate_text(js, std::move(done), remind_ms, std::move(unanswered));
}

void Window::request_close() {
  // Not yet on screen (never shown): there is no toolkit window to send the close to.
  if (!side_->request_close() && !fire(WindowEventKind::CloseRequested)) (void)hide();
}

// False means nobody refuses: with no handler set, request_close goes on to hide a window that the
// backend could not close.
bool Window::fire(WindowEventKind kind) {
  if (!handler_ || destroying_) return false;
  return handler_({kind});
}

}  // namespace webhost
