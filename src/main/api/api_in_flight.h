// How many proxied requests each window has waiting for the account service. Past the limit a
// request is answered at once with an error instead of taking another thread for up to its
// deadline.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ov {

class ApiInFlight {
 public:
  static constexpr std::size_t kPerWindow = 32;

  // A place for one more request of `window`, given back when the Place goes; none at the limit.
  class Place {
   public:
    Place(ApiInFlight* owner, std::string window) : owner_(owner), window_(std::move(window)) {}
    Place(Place&& other) noexcept : owner_(other.owner_), window_(std::move(other.window_)) { other.owner_ = nullptr; }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    Place& operator=(Place&&) = delete;
    ~Place();

   private:
    ApiInFlight* owner_;
    std::string window_;
  };
  std::optional<Place> enter(const std::string& window);

 private:
  std::mutex mutex_;
  std::map<std::string, std::size_t> running_;
};

}  // namespace ov
