// Poisoning a state lock the way the program meets it: a holder interrupted by an exception.
#pragma once

#include <stdexcept>

#include "app/poisonable_lock.h"

namespace quillmark::testing {

// Takes `lock`, throws while holding it and swallows the exception, leaving the lock poisoned.
template <typename T>
void poison(app::PoisonableLock<T>& lock) {
  try {
    auto held = lock.lock();
    throw std::runtime_error("interrupted while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace quillmark::testing
