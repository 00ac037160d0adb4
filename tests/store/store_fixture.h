// A temporary home with the default client layout under it, and small helpers for the store's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "common/locations.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace quillmark::testing {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : locations(build_locations_under(home.path())) {}

  // Writes a file at an absolute path, creating its folders.
  static void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // The file's text, or nothing when it does not exist.
  static std::optional<std::string> text_of(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
  }

  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  // Every file below the home, relative, to see what an operation left behind.
  std::set<std::string> all_files() const {
    std::set<std::string> out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(home.path())) {
      out.insert(std::filesystem::relative(item.path(), home.path()).string());
    }
    return out;
  }

  TempDir home;
  ClientLocations locations;
  // What the store works through unless a test hands in a file system that fails on purpose.
  platform::FileSystem& files = platform::FileSystem::posix();
  const platform::Clock& clock = platform::Clock::system();
};

}  // namespace quillmark::testing
