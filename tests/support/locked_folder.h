// A folder that takes no new file, for the writes that must work where an
// ordinary user may change the files but not the folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace testing_support {

// A folder that takes no new file (mode 0555) inside a test folder that
// anyone may enter, for the files that an ordinary user may or may not
// write.
class LockedFolder {
 public:
  LockedFolder() : path_(dir_.File("install")) {
    ::chmod(dir_.path().c_str(), 0755);
    std::filesystem::create_directory(path_);
  }
  ~LockedFolder() { ::chmod(path_.c_str(), 0755); }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;

  // Puts a file there with this content and mode; call before Lock().
  void Put(const std::string& name, const std::string& content, mode_t mode) const {
    WriteFile(File(name), content);
    ::chmod(File(name).c_str(), mode);
  }
  void Lock() const { ::chmod(path_.c_str(), 0555); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  const TempDir& outer() const { return dir_; }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace testing_support
