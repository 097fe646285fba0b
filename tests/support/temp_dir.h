#pragma once
// A fresh folder for the files a test, fuzz target or benchmark writes.

#include <filesystem>
#include <string>

namespace hzltest {

// A new folder under the system's temporary directory, named after `prefix`
// and made unique by the system; removed with everything in it when the
// object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "hzl-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace hzltest
