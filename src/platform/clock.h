// The system clock and the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillmark::platform {

class Clock {
 public:
  using MonotonicTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Nanoseconds since the Unix epoch on the system clock; 0 for any earlier time.
  virtual std::uint64_t unix_nanos() const = 0;

  virtual MonotonicTime monotonic_now() const = 0;

  static const Clock& system();
};

}  // namespace quillmark::platform
