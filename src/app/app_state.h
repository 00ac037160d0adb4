// The one state object of the run, and the operation flag that lets one state-changing command run at a time.
#pragma once

#include <optional>

#include "app/discovery_record.h"
#include "app/poisonable_lock.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/platform.h"

namespace quillmark::app {

inline constexpr const char* kStateBroken = "配置器状态异常，请重新打开。";
inline constexpr const char* kDiscoveryBroken = "模型列表状态异常。";

struct AppState {
  AppState(const platform::Platform& services, ClientLocations found)
      : platform(services), locations(std::move(found)) {}

  // The operating-system services every command works through.
  const platform::Platform platform;
  const ClientLocations locations;
  PoisonableLock<std::optional<DiscoveryRecord>> discovery;
  PoisonableLock<bool> busy;
};

// Proof that the caller holds the operation flag; releasing it (or destroying it, on any path,
// including a task dropped before it ends) clears the flag.
class OperationGuard {
 public:
  explicit OperationGuard(AppState& state) : state_(&state) {}
  OperationGuard(OperationGuard&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  OperationGuard& operator=(OperationGuard&& other) noexcept;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  ~OperationGuard() { release(); }

  // end_operation: clears the flag unless the lock is poisoned. Never fails; idempotent.
  void release();

 private:
  AppState* state_;
};

// Sets the flag, or the sentence when it is already set or its lock is poisoned.
Result<OperationGuard> begin_operation(AppState& state);

// Empties the discovery slot; the sentence when its lock is poisoned.
Status clear_discovery(AppState& state);

}  // namespace quillmark::app
