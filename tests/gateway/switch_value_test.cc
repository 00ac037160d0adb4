/*
 * Pins which values count as switched on, first as JSON values and then as environment variables
 * read through a fake environment.
 */
#include "gateway/switch_value.h"

#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace quillmark::gateway {
namespace {

TEST(Switch, IsTruthy) {
  // Letter case is ignored but white space is not trimmed, so "YES" is on and " true" is off. Of
  // the numbers just the integer 1 is on; 1.0 is off.
  const std::pair<Json, bool> cases[] = {
      {true, true},
      {false, false},
      {1, true},
      {1u, true},
      {2, false},
      {0, false},
      {1.0, false},
      {nullptr, false},
      {"1", true},
      {"on", true},
      {"YES", true},
      {"True", true},
      {" true", false},
      {"true ", false},
      {"0", false},
      {"enabled", false},
      {"", false},
      {Json::array({1}), false},
      {Json::object(), false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(is_truthy(value), expected) << value.dump();
}

TEST(Switch, EnvironmentVariable) {
  testing::FakeEnvironment env;
  // BROKEN ends in a byte that is not UTF-8, and UNSET is left out; both must read as off.
  env.variables = {{"ON", "On"}, {"OFF", "0"}, {"SPACED", " 1"}, {"BROKEN", "tru\xFF"}, {"EMPTY", ""}};
  EXPECT_TRUE(is_env_var_truthy(env, "ON"));
  EXPECT_FALSE(is_env_var_truthy(env, "OFF"));
  EXPECT_FALSE(is_env_var_truthy(env, "SPACED"));
  EXPECT_FALSE(is_env_var_truthy(env, "BROKEN"));
  EXPECT_FALSE(is_env_var_truthy(env, "EMPTY"));
  EXPECT_FALSE(is_env_var_truthy(env, "UNSET"));
}

}  // namespace
}  // namespace quillmark::gateway
