/*
 * Reads the standard library's system and steady clocks through one shared, stateless object.
 */
#include "platform/clock.h"

namespace quillmark::platform {

namespace {

class SystemClock final : public Clock {
 public:
  std::uint64_t unix_nanos() const override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A time before 1970 counts negative, and the unsigned cast alone would make it a huge value.
    return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
  }

  MonotonicTime monotonic_now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}

}  // namespace quillmark::platform
