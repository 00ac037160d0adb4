/*
 * Reads the numbered entries of /proc into a table of pid, state, parent and group, and answers
 * both queries by filtering or linking a fresh table. Entries are read one after another, so the
 * table is not a snapshot of a single instant.
 */
#include "support/process_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace quillmark::testing {

namespace {

// The text of /proc/PID/stat, empty when the process is gone (reading then fails with ESRCH).
std::string read_stat(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      // Drops a partial text, so that a failed read looks the same as a missing process.
      if (got < 0) text.clear();
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = ::readdir(proc)) {
    // atoi gives 0 for names such as "self" or "meminfo", which skips them.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string text = read_stat(entry->d_name);
    // "pid (name) state ppid pgrp ...": the name may hold spaces, so read after its closing bracket.
    const auto close = text.rfind(')');
    // Also the way out for a process that has ended, whose text is empty. The search runs from the
    // back because a name may itself hold a bracket, as in "7 (a) b) S 1 7".
    if (close == std::string::npos) continue;
    ProcessEntry process;
    process.pid = pid;
    int parent = 0;
    int group = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &process.state, &parent, &group) != 3) continue;
    process.parent = parent;
    process.group = group;
    out.push_back(process);
  }
  ::closedir(proc);
  return out;
}

std::vector<pid_t> live_group_members(pid_t group) {
  std::vector<pid_t> out;
  for (const ProcessEntry& process : process_table()) {
    if (process.group == group && process.state != 'Z' && process.state != 'X') out.push_back(process.pid);
  }
  return out;
}

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const ProcessEntry& process : process_table()) children.emplace(process.parent, process.pid);
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, level by level: 10 with children 11 and 12, and 13 below
  // 11, gives 10, 11, 12, 13. An index is used because push_back may move the elements. The root
  // is listed even when no such process exists.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [from, to] = children.equal_range(tree[i]);
    for (auto it = from; it != to; ++it) tree.push_back(it->second);
  }
  return tree;
}

}  // namespace quillmark::testing
