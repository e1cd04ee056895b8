// A std::function carried through a C callback's user-data pointer (GLib sources, signals,
// async results): boxed on the heap, run from the callback, freed by its destroy notify or
// after its one call. The signatures match GLib's (gpointer is void*, gboolean is int).
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace ov {

template <class... Args>
struct Boxed {
  using Fn = std::function<void(Args...)>;

  // `fn` on the heap, as the user data of a callback that `run`s it.
  static void* box(Fn fn) { return new Fn(std::move(fn)); }
  // Runs the boxed function and leaves it boxed (a destroy notify or `release` frees it).
  static void run(Args... args, void* data) { (*static_cast<Fn*>(data))(std::forward<Args>(args)...); }
  // Runs the boxed function and frees it: for callbacks called exactly once, without a notify.
  static void run_once(Args... args, void* data) {
    std::unique_ptr<Fn> fn(static_cast<Fn*>(data));
    (*fn)(std::forward<Args>(args)...);
  }
  // The destroy notify.
  static void release(void* data) { delete static_cast<Fn*>(data); }
};

using BoxedTask = Boxed<>;

// A one-shot main-loop source over a BoxedTask: runs it and asks to be removed (G_SOURCE_REMOVE).
inline int run_boxed_task_once(void* data) {
  BoxedTask::run(data);
  return 0;
}

}  // namespace ov
