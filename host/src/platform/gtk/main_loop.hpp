#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <utility>

namespace quillmere::gtk {

// Hands `fn` to the main loop from any thread; it runs there once, in order with other work.
inline void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A delay on the main loop that cancels itself when started again or destroyed, so no
// callback ever reaches an owner that is gone. Main thread only.
class Timer {
 public:
  Timer() = default;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void start(std::chrono::milliseconds delay, std::function<void()> fn) {
    cancel();
    fn_ = std::move(fn);
    id_ = g_timeout_add(
        static_cast<guint>(delay.count()),
        +[](gpointer self) -> gboolean {
          auto* timer = static_cast<Timer*>(self);
          timer->id_ = 0;
          // Moved out first: the callback may start the timer again or destroy its owner.
          auto fn = std::move(timer->fn_);
          fn();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void cancel() {
    if (id_) g_source_remove(id_);
    id_ = 0;
    fn_ = nullptr;
  }

  bool active() const { return id_ != 0; }

 private:
  guint id_ = 0;
  std::function<void()> fn_;
};

}  // namespace quillmere::gtk
