#include "pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace termsim {

PtyPair::~PtyPair() {
  CloseMaster();
  ReleaseSlave();
}

bool PtyPair::Create(std::string* error) {
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
    CloseMaster();
    ReleaseSlave();
    return false;
  };
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname_r");
  slave_path_ = name;
  // The line's settings are left as the kernel makes them: setting them up
  // is the agent's part, and tests must see what the agent's Open does.
  slave_keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_keep_ < 0) return fail("open slave");
  return true;
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyPair::ReleaseSlave() {
  if (slave_keep_ >= 0) ::close(slave_keep_);
  slave_keep_ = -1;
}

}  // namespace termsim
