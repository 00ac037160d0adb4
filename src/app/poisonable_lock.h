// A mutual-exclusion lock around a value that remembers when a holder was interrupted by an exception.
#pragma once

#include <exception>
#include <mutex>

namespace quillmark::app {

template <typename T>
class PoisonableLock {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableLock& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = default;
    ~Guard() {
      // Unwinding through a holder leaves the value in an unknown state for the rest of the run.
      if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_ = true;
      }
    }

    // A poisoned lock still grants access; callers report it as an error.
    bool poisoned() const { return owner_->poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonableLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  PoisonableLock() = default;
  explicit PoisonableLock(T value) : value_(std::move(value)) {}
  PoisonableLock(const PoisonableLock&) = delete;
  PoisonableLock& operator=(const PoisonableLock&) = delete;

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;  // only touched under mutex_
};

}  // namespace quillmark::app
