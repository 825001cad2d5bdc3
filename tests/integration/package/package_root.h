// The Debian package as the tests meet it: its file list, a throw-away root
// to install it into, and what the machine itself must keep.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace package_test {

// The package made from this build folder by the package_build test: the
// one .deb in the folder it writes to.
std::string PackageFile();

// One line of `dpkg-deb --contents`.
struct Entry {
  char type = '?';    // 'd', '-', 'l'
  std::string mode;   // "rwxr-xr-x"
  std::string owner;  // "root/root"
  std::string path;   // "/opt/rurivo_d1/bin/varnik"
  std::string link;   // a link's target
};
std::vector<Entry> Contents(const std::string& deb);

// A root folder with a dpkg database of its own. The machine's user and
// group files are copied in, so that a group the package makes there gets
// an id no group of the machine has. dpkg runs with --root, and the
// maintainer scripts run without chroot with $DPKG_ROOT set (they take every
// path under it); its log stays in the root too.
class PackageRoot {
 public:
  // `folder` exists and is empty.
  explicit PackageRoot(std::string folder);

  integration::RunResult Dpkg(const std::vector<std::string>& args) const;
  integration::RunResult Install(const std::string& deb) const { return Dpkg({"--install", deb}); }
  // "install ok installed", "deinstall ok config-files", or "" when dpkg
  // does not know the package.
  std::string Status(const std::string& package) const;
  // A path of the installed system, inside the root.
  std::string Path(const std::string& absolute) const { return root_ + absolute; }
  // The group's id in the root's group file.
  std::optional<gid_t> GroupId(const std::string& name) const;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string logs_;
};

// What a package test must leave as it found it on the machine: the user and
// group files, the dpkg database and log, and the places the package
// installs into.
std::string MachineFingerprint();

}  // namespace package_test
