// The one way fallible calls answer: a value, or the error text a user (or a command's
// caller) is shown. Used by the web-view layer, the program, the platform layers and the relay.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ov {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T value_or(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// For calls that answer nothing but may fail.
struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }

}  // namespace ov

// The web-view layer answers with the same types under its own namespace.
namespace webhost {
using ov::Done;
using ov::done;
using ov::Error;
using ov::fail;
using ov::Result;
using ov::Status;
}  // namespace webhost
