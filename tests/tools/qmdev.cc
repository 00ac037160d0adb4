/*
 * Dispatches a subcommand to its handler. Registration objects fill a map by name, and main looks
 * up the first argument there and returns the handler's result as the exit code. A missing or
 * unknown name lists the commands in name order and exits with 2.
 */
#include "qmdev.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "support/fault_file_system.h"

namespace qmdev {

namespace {

struct Entry {
  std::string usage;
  Handler handler;
};

std::map<std::string, Entry>& registry() {
  // Built on first use, so a Registration constructed before main finds the map ready.
  static std::map<std::string, Entry> commands;
  return commands;
}

}  // namespace

const quillmark::platform::Platform& services() {
  static quillmark::testing::FaultFileSystem fault_files;
  // The choice is made once, on the first call; later changes to QM_FAULTS have no effect. With it
  // set, only the file system is replaced, and a value that configure refuses ends the program
  // with 2.
  static const quillmark::platform::Platform chosen = [] {
    quillmark::platform::Platform real = quillmark::platform::Platform::system();
    const char* faults = std::getenv("QM_FAULTS");
    if (faults == nullptr || *faults == '\0') return real;
    if (!fault_files.configure(faults)) {
      std::cout << "QM_FAULTS: cannot read " << faults << "\n";
      std::exit(2);
    }
    return quillmark::platform::Platform{fault_files, real.clock, real.environment, real.processes,
                                         real.policy};
  }();
  return chosen;
}

Registration::Registration(const char* name, const char* usage, Handler handler) {
  // A second registration of the same name replaces the first.
  registry()[name] = Entry{usage, handler};
}

int refuse(const std::string& text) {
  std::cout << text << "\n";
  return 1;
}

std::string read_stdin() {
  std::ostringstream out;
  // Empty input makes this insertion set the failbit, but str() still returns "".
  out << std::cin.rdbuf();
  return out.str();
}

std::string read_file_or_exit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cout << "cannot read " << path << "\n";
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qmdev

int main(int argc, char** argv) {
  auto& commands = qmdev::registry();
  if (argc < 2 || commands.find(argv[1]) == commands.end()) {
    std::cerr << "usage: qmdev SUBCOMMAND [ARGS...]\n";
    for (const auto& [name, entry] : commands) std::cerr << "  qmdev " << name << " " << entry.usage << "\n";
    return 2;
  }
  // The handler sees only what follows the subcommand.
  std::vector<std::string> args(argv + 2, argv + argc);
  return commands[argv[1]].handler(args);
}
