// A temporary folder for one test, removed with everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace quillmark::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `relative` below the folder, creating parents; returns the full path.
  std::filesystem::path write(const std::string& relative, const std::string& content) const;
  // Reads a file below the folder (or any absolute path).
  std::string read(const std::filesystem::path& file) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quillmark::testing
