/*
 * Lets one operation run at a time: the busy flag is set under its lock, and the returned guard
 * clears it on release. The lock itself is held only while the flag changes, not for the whole
 * operation.
 */
#include "app/app_state.h"

namespace quillmark::app {

namespace {

constexpr const char* kOperationBusy = "正在处理另一个操作，请稍候。";

}  // namespace

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
  if (this != &other) {
    // Clears the flag this guard still holds before its pointer is overwritten.
    release();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

void OperationGuard::release() {
  AppState* state = std::exchange(state_, nullptr);
  if (state == nullptr) return;
  auto busy = state->busy.lock();
  if (!busy.poisoned()) *busy = false;
}

Result<OperationGuard> begin_operation(AppState& state) {
  auto busy = state.busy.lock();
  if (busy.poisoned()) return fail(kStateBroken);
  if (*busy) return fail(kOperationBusy);
  *busy = true;
  // The moved-from temporary has a null pointer, so its destructor does not lock `busy` again
  // while it is held here.
  return OperationGuard(state);
}

Status clear_discovery(AppState& state) {
  auto slot = state.discovery.lock();
  if (slot.poisoned()) return fail(kDiscoveryBroken);
  slot->reset();
  return {};
}

}  // namespace quillmark::app
