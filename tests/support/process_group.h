// The kernel's table of processes, for tests that check nothing is left behind and for the benchmarks that
// measure a program together with the processes it starts.
#pragma once

#include <sys/types.h>

#include <vector>

namespace quillmark::testing {

// A process as /proc/PID/stat shows it.
struct ProcessEntry {
  pid_t pid = 0;
  char state = 0;  // 'R', 'S', ... 'Z' for a zombie
  pid_t parent = 0;
  pid_t group = 0;
};

// Every process listed now; a process that ends while the list is read is skipped, not an error.
std::vector<ProcessEntry> process_table();

// The members of the group that still run; zombies left to a new parent count as gone.
std::vector<pid_t> live_group_members(pid_t group);

// `root` and every process below it, zombies included.
std::vector<pid_t> process_tree(pid_t root);

}  // namespace quillmark::testing
