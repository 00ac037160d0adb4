// Which members of a process group are still alive, for tests that check nothing is left behind.
#pragma once

#include <sys/types.h>

#include <vector>

namespace quillmark::testing {

// The members of the group that still run; zombies left to a new parent count as gone. A process that
// ends while the list is read is skipped, not an error.
std::vector<pid_t> live_group_members(pid_t group);

}  // namespace quillmark::testing
