#include "app/commands.h"

namespace quillmark::app {

namespace {

inline constexpr const char* kNoDiscovery = "请先获取可用模型。";

// The discovery must be held; checking the selection against it comes with the selection rules.
Status check_discovery_held(AppState& state) {
  auto slot = state.discovery.lock();
  if (slot.poisoned()) return fail(kDiscoveryBroken);
  if (!slot->has_value()) return fail(kNoDiscovery);
  return fail(kNotAvailable);
}

}  // namespace

Result<Json> preview_config(AppState& state, Runtime&, const SelectionInput&) {
  auto held = check_discovery_held(state);
  if (!held) return fail(held.error());
  return fail(kNotAvailable);
}

Result<Json> import_config(AppState& state, const SelectionInput&) {
  auto operation = begin_operation(state);
  if (!operation) return fail(operation.error());
  auto held = check_discovery_held(state);
  if (!held) return fail(held.error());
  return fail(kNotAvailable);
}

}  // namespace quillmark::app
